// The plug-in as a host meets it: the factory and class description (and the bundle's
// moduleinfo.json that hosts read without loading it), the parameters, latency and tail,
// default naming per process, and what an instance publishes in its registry slot.
#include "tests/plugin/Json.h"
#include "tests/plugin/Support.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace ondrel;

using namespace ondrel_test;
using Steinberg::FUID;

namespace {

// Reads a fixed-size character field that may fill its array to the last byte without a
// terminator: strnlen stops at the first zero or at n, so the read never runs past the field.
std::string Cut(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

// Writes the 16 id bytes in memory order as 32 uppercase digits. The cast matters where char is
// signed: byte 0xC3 would otherwise widen to a negative int, print as FFFFFFC3 and be cut to "FF"
// by the three-byte buffer.
std::string CidHex(const char* cid) {
  std::string s;
  char buf[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(cid[i]));
    s += buf;
  }
  return s;
}

// Tests the bytes from the highest down, and each must be printable ASCII: 0x41626364 ("Abcd")
// passes, while 0x41620064 fails at b = 2 on its zero byte.
bool IsFourCharCode(uint32_t w) {
  for (int b = 0; b < 4; ++b) {
    const int c = static_cast<int>((w >> (24 - 8 * b)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A file that can't be opened yields nullopt; otherwise the parser's result is handed on, so
// callers have one result to check for both cases.
std::optional<Json> ReadModuleInfo() {
  std::ifstream f(std::string(ONDREL_BUNDLE_DIR) + "/Contents/Resources/moduleinfo.json");
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return JsonParser::Parse(ss.str());
}

// Inherits the fixture that removes the registry segment and loads the bundle before each test, so
// the slot counts below start from an empty registry.
class ShellTest : public BundleTest {};

}  // namespace

TEST_F(ShellTest, FactoryDescribesOneAudioEffectClass) {
  Steinberg::IPluginFactory* factory = mModule->Factory();
  ASSERT_TRUE(factory);

  Steinberg::PFactoryInfo fi{};
  ASSERT_EQ(factory->getFactoryInfo(&fi), Steinberg::kResultOk);
  EXPECT_EQ(Cut(fi.vendor, sizeof fi.vendor), "Darnholt");
  EXPECT_EQ(Cut(fi.url, sizeof fi.url), "");
  EXPECT_EQ(Cut(fi.email, sizeof fi.email), "");
  // Equality, not a mask: bit 16 is the Unicode flag that the module info test compares, and no
  // other flag may be set beside it.
  EXPECT_EQ(fi.flags, 16);

  ASSERT_EQ(factory->countClasses(), 1);
  // The subcategories, version and SDK version exist only in PClassInfo2, which needs the second
  // factory interface.
  auto f2 = vst3host::Query<Steinberg::IPluginFactory2>(factory);
  ASSERT_TRUE(f2);
  Steinberg::PClassInfo2 ci{};
  ASSERT_EQ(f2->getClassInfo2(0, &ci), Steinberg::kResultOk);
  EXPECT_EQ(ci.cardinality, 2147483647);
  EXPECT_EQ(Cut(ci.category, sizeof ci.category), "Audio Module Class");
  EXPECT_EQ(Cut(ci.name, sizeof ci.name), "Ondrel");
  EXPECT_EQ(ci.classFlags, 2u);
  EXPECT_EQ(Cut(ci.subCategories, sizeof ci.subCategories), "Fx|Modulation");
  EXPECT_EQ(Cut(ci.vendor, sizeof ci.vendor), "");
  EXPECT_EQ(Cut(ci.version, sizeof ci.version), "1.1.4");
  EXPECT_EQ(Cut(ci.sdkVersion, sizeof ci.sdkVersion), "VST 3.8.1");

  // Words 2 and 3 of the class id are the maker's and the plug-in's four-character codes.
  const FUID cid = FUID::FromTUID(ci.cid);
  EXPECT_TRUE(IsFourCharCode(cid.words[2])) << std::hex << cid.words[2];
  EXPECT_TRUE(IsFourCharCode(cid.words[3])) << std::hex << cid.words[3];
  EXPECT_NE(cid.words[2], cid.words[3]);

  // The older query must report the same id, since a host may use either one to get the id it
  // passes to createInstance.
  Steinberg::PClassInfo c1{};
  ASSERT_EQ(factory->getClassInfo(0, &c1), Steinberg::kResultOk);
  EXPECT_EQ(CidHex(c1.cid), CidHex(ci.cid));
  // With one class, index 1 is the first past the end and has to be refused.
  EXPECT_NE(factory->getClassInfo(1, &c1), Steinberg::kResultOk);
}

// Hosts that scan bundles read moduleinfo.json instead of loading the library; it must
// describe exactly the class that the factory creates.
TEST_F(ShellTest, ModuleInfoMatchesTheFactory) {
  auto info = ReadModuleInfo();
  ASSERT_TRUE(info) << "moduleinfo.json missing or not valid JSON";

  Steinberg::PFactoryInfo fi{};
  ASSERT_EQ(mModule->Factory()->getFactoryInfo(&fi), Steinberg::kResultOk);
  auto f2 = vst3host::Query<Steinberg::IPluginFactory2>(mModule->Factory());
  ASSERT_TRUE(f2);
  Steinberg::PClassInfo2 ci{};
  ASSERT_EQ(f2->getClassInfo2(0, &ci), Steinberg::kResultOk);

  ASSERT_TRUE(info->Get("Name"));
  EXPECT_EQ(info->Get("Name")->string, Cut(ci.name, sizeof ci.name));
  ASSERT_TRUE(info->Get("Version"));
  EXPECT_EQ(info->Get("Version")->string, Cut(ci.version, sizeof ci.version));

  const Json* factory = info->Get("Factory Info");
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->Get("Vendor")->string, Cut(fi.vendor, sizeof fi.vendor));
  EXPECT_EQ(factory->Get("URL")->string, Cut(fi.url, sizeof fi.url));
  EXPECT_EQ(factory->Get("E-Mail")->string, Cut(fi.email, sizeof fi.email));
  const Json* flags = factory->Get("Flags");
  ASSERT_TRUE(flags && flags->Get("Unicode"));
  // The JSON spells the flag out as a boolean, while the factory packs it into a bit.
  EXPECT_EQ(flags->Get("Unicode")->boolean, (fi.flags & 16) != 0);
  const Json* compat = info->Get("Compatibility");
  ASSERT_TRUE(compat);
  // Only the presence and the array type are pinned here; the entries are free to change.
  EXPECT_EQ(compat->kind, Json::kArray);

  const Json* classes = info->Get("Classes");
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->array.size(), 1u);
  const Json& c = classes->array[0];
  // Compared as text, so the file must hold uppercase digits in the byte order of the class id in
  // memory.
  EXPECT_EQ(c.Get("CID")->string, CidHex(ci.cid));
  EXPECT_EQ(c.Get("Category")->string, Cut(ci.category, sizeof ci.category));
  EXPECT_EQ(c.Get("Name")->string, Cut(ci.name, sizeof ci.name));
  EXPECT_EQ(c.Get("Vendor")->string, Cut(ci.vendor, sizeof ci.vendor));
  EXPECT_EQ(c.Get("Version")->string, Cut(ci.version, sizeof ci.version));
  EXPECT_EQ(c.Get("SDKVersion")->string, Cut(ci.sdkVersion, sizeof ci.sdkVersion));
  // JSON numbers are held as doubles, which represent every 32-bit integer exactly, so exact
  // equality works even for 2147483647.
  EXPECT_EQ(c.Get("Class Flags")->number, static_cast<double>(ci.classFlags));
  EXPECT_EQ(c.Get("Cardinality")->number, static_cast<double>(ci.cardinality));
  // The file lists the subcategories as an array, while the factory has one string: "Fx" and
  // "Modulation" join to "Fx|Modulation", with no separator before the first.
  std::string subs;
  for (const Json& s : c.Get("Sub Categories")->array) subs += (subs.empty() ? "" : "|") + s.string;
  EXPECT_EQ(subs, Cut(ci.subCategories, sizeof ci.subCategories));
  ASSERT_TRUE(c.Get("Snapshots"));
  EXPECT_EQ(c.Get("Snapshots")->kind, Json::kArray);
}

TEST_F(ShellTest, GetPluginFactoryHandsOutOneSharedFactory) {
  using GetFactoryProc = Steinberg::IPluginFactory* (*)();
  auto get = reinterpret_cast<GetFactoryProc>(dlsym(mModule->Handle(), "GetPluginFactory"));
  ASSERT_TRUE(get);
  Steinberg::IPluginFactory* a = get();
  ASSERT_TRUE(a);
  // addRef returns the new count, which makes the count observable. If it gives 3 here, release
  // leaves 2, the second get() raises it to 3, and the next addRef gives 4, which is before + 1. A
  // get() that added no reference would give 3 again.
  const uint32_t before = a->addRef();
  a->release();
  Steinberg::IPluginFactory* b = get();
  EXPECT_EQ(a, b);
  const uint32_t after = a->addRef();
  a->release();
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(b->countClasses(), 1);
  // Two releases balance the two get() calls, leaving the shared count as it was for the module.
  b->release();
  a->release();
}

TEST_F(ShellTest, ParametersAsTheHostSeesThem) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  // The five parameters; a framework may add its own bypass switch after them.
  ASSERT_GE(p->ParamCount(), 5);
  for (int i = 5; i < p->ParamCount(); ++i)
    EXPECT_TRUE(p->ParamInfo(i).flags & Steinberg::Vst::ParameterInfo::kIsBypass)
        << "extra parameter " << i;

  struct Row {
    const char* title;
    const char* units;
    double min, max, def;
    int steps;
  };
  // The row index is also the parameter id. Role has 2 steps, hence three values: 0, 1 and 2.
  const Row rows[] = {
      {"Sensitivity", "", 0, 1, 0.5, 0}, {"Attack", "ms", 0.1, 100, 5, 0},
      {"Release", "ms", 5, 2000, 80, 0}, {"Mix", "dB", -24, 24, 0, 0},
      {"Role", "", 0, 2, 2, 2},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].title);
    const auto info = p->ParamInfo(i);
    EXPECT_EQ(info.id, static_cast<uint32_t>(i));
    EXPECT_EQ(vst3host::ToUtf8(info.title), rows[i].title);
    EXPECT_EQ(vst3host::ToUtf8(info.units), rows[i].units);
    EXPECT_EQ(info.stepCount, rows[i].steps);
    auto* c = p->Controller();
    // Normalized 0 and 1 pin the ends of the range without fixing the curve between them.
    EXPECT_NEAR(c->normalizedParamToPlain(info.id, 0.0), rows[i].min, 1e-9);
    EXPECT_NEAR(c->normalizedParamToPlain(info.id, 1.0), rows[i].max, 1e-9);
    EXPECT_NEAR(c->normalizedParamToPlain(info.id, info.defaultNormalizedValue), rows[i].def, 1e-9);
    // The line above checks the declared default; this one checks that a new instance really
    // starts at it.
    EXPECT_NEAR(ReadParamPlain(*p, info.id), rows[i].def, 1e-9);
  }
  // Two steps put the three roles at normalized 0, 0.5 and 1, which are plain 0, 1 and 2.
  EXPECT_EQ(p->ParamString(4, 0.0), "Sender");
  EXPECT_EQ(p->ParamString(4, 0.5), "Receiver");
  EXPECT_EQ(p->ParamString(4, 1.0), "Both");
}

TEST_F(ShellTest, NoLatencyAndAnInfiniteTail) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Processor()->getLatencySamples(), 0u);
  // An infinite tail tells the host that sound may continue after the input falls silent, so it
  // shouldn't stop processing on silence.
  EXPECT_EQ(p->Processor()->getTailSamples(), Steinberg::Vst::kInfiniteTail);
}

// A fresh instance is registered by the end of its construction: defaults, role Both,
// one parameter publish; host automation republishes; destruction gives the slot back.
TEST_F(ShellTest, SlotShowsDefaultsFollowsAutomationAndIsReleased) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  // Segment opens an existing segment and never creates one, so it has to come after the instance
  // is made.
  Segment seg;
  ASSERT_TRUE(seg);
  std::vector<int> active;
  for (int k = 0; k < kRegistrySlots; ++k)
    if (seg.Copy(k)->active) active.push_back(k);
  ASSERT_EQ(active.size(), 1u);
  const int k = active[0];

  auto slot = seg.Copy(k);
  // Only the prefix is checked, because the number depends on how many instances this process has
  // made before.
  EXPECT_EQ(Cut(slot->name, kNameSize).rfind("Ondrel #", 0), 0u) << slot->name;
  EXPECT_EQ(slot->role, 2);
  EXPECT_EQ(slot->paramSeq, 1u);
  // These defaults are exactly representable as floats, so they compare without a tolerance.
  EXPECT_EQ(slot->sensitivity, 0.5f);
  EXPECT_EQ(slot->attackMs, 5.0f);
  EXPECT_EQ(slot->releaseMs, 80.0f);
  EXPECT_EQ(slot->mixDb, 0.0f);
  EXPECT_EQ(slot->envRate, 4000.0f);
  EXPECT_NE(slot->id, 0u);

  // The member pointer names the slot float that the parameter lands in. It is null for the role,
  // which is an integer field and doesn't advance paramSeq.
  struct Change {
    uint32_t id;
    double plain;
    float InstanceSlot::*field;
    bool publishes;
  };
  const Change changes[] = {
      {0, 0.25, &InstanceSlot::sensitivity, true},
      {1, 20.0, &InstanceSlot::attackMs, true},
      {2, 500.0, &InstanceSlot::releaseMs, true},
      {3, -12.0, &InstanceSlot::mixDb, true},
      {4, 0.0, nullptr, false},
      {4, 1.0, nullptr, false},
  };
  std::vector<float> in(64, 0.0f), out(64);
  float* inb[2] = {in.data(), in.data()};
  std::vector<float> outR(64);
  float* outb[2] = {out.data(), outR.data()};
  uint64_t seq = slot->paramSeq;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.id);
    const double norm = p->Controller()->plainParamToNormalized(c.id, c.plain);
    ASSERT_TRUE(p->Process(inb, outb, 64, {{c.id, norm, 0}}));
    auto now = seg.Copy(k);
    if (c.publishes) {
      // The tolerance grows with the value to absorb the normalized round trip and the float
      // storage: 0.001 for 0.25, but 0.5 for 500.
      EXPECT_NEAR((*now).*c.field, c.plain, 1e-3 * std::max(1.0, std::fabs(c.plain)));
      EXPECT_EQ(now->paramSeq, seq + 1);
    } else {
      EXPECT_EQ(now->role, static_cast<int32_t>(c.plain));
      EXPECT_EQ(now->paramSeq, seq);
    }
    seq = now->paramSeq;
  }

  p.reset();
  // The test's own mapping outlives the instance, so the slot can still be read after it.
  EXPECT_FALSE(seg.Copy(k)->active);
}

// Default numbers come from a counter of the host process: the second instance of a
// process is #2, and the first instance of another process is #1 again although the
// registry already lists that name.
TEST_F(ShellTest, DefaultNamesAreNumberedPerProcess) {
  // Separate driver processes give each counter a fresh start, whatever instances this process has
  // already made.
  Child first(ONDREL_DRIVER);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(first.Ask("new 48000 512 0"), "ok 1");
  Segment seg;
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg.ActiveNames(), (std::vector<std::string>{"Ondrel #1", "Ondrel #2"}));

  Child second(ONDREL_DRIVER);
  ASSERT_EQ(second.Ask("new 48000 512 0"), "ok 0");
  // Names are listed in slot order, so this also shows that the new instance took a slot after the
  // first two.
  EXPECT_EQ(seg.ActiveNames(), (std::vector<std::string>{"Ondrel #1", "Ondrel #2", "Ondrel #1"}));

  // Finish closes the child's stdin and waits for it to exit; both must be gone before the
  // registry is expected to be empty.
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_TRUE(seg.ActiveNames().empty());
}

// Instances made from several host threads at once are built one after another: every one
// gets its own slot and its own number, and the numbers run without gaps.
TEST_F(ShellTest, ConcurrentCreationGivesDistinctSlotsAndConsecutiveNumbers) {
  constexpr int kThreads = 4, kEach = 2;
  // Sized up front so that the threads never resize it: thread t writes only elements t * kEach +
  // j, for example 6 and 7 for t = 3, and needs no lock.
  std::vector<std::unique_ptr<vst3host::Plugin>> made(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < kEach; ++j) {
        std::string err;
        made[static_cast<size_t>(t * kEach + j)] = vst3host::Plugin::Create(*mModule, &err);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& m : made) ASSERT_TRUE(m);

  Segment seg;
  ASSERT_TRUE(seg);
  const auto names = seg.ActiveNames();
  ASSERT_EQ(names.size(), made.size());
  // The set drops duplicates, so matching sizes below mean distinct numbers.
  std::set<int> numbers;
  for (const auto& n : names) {
    ASSERT_EQ(n.rfind("Ondrel #", 0), 0u) << n;
    // "Ondrel #" is 8 characters long, so "Ondrel #12" yields 12.
    numbers.insert(std::stoi(n.substr(8)));
  }
  ASSERT_EQ(numbers.size(), made.size());
  // Eight distinct numbers spanning exactly eight leave no gap: 3 to 10 gives 10 - 3 + 1 = 8. The
  // starting number stays open because earlier instances also count.
  EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, static_cast<int>(made.size()));
}
