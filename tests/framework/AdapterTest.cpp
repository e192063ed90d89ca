// The VST3 adapter as a host meets it, through the built probe bundle: the factory and
// its class, instance creation, buses and arrangements, processing in both sample sizes,
// automation, bypass, denormals, parameters and state.
#include "Support.h"

#include <dlfcn.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace fwtest;
using vst3host::MemoryStream;
using vst3host::Query;
using vst3host::Ref;

namespace {

// ---- Factory and class ------------------------------------------------------------------------

TEST(Factory, DescribesTheFactoryAndItsOneClass) {
  auto m = LoadProbe();
  IPluginFactory* f = m->Factory();
  PFactoryInfo fi{};
  ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
  EXPECT_STREQ(fi.vendor, "Probe Works");
  EXPECT_STREQ(fi.url, "https://probe.invalid");
  EXPECT_STREQ(fi.email, "probe@probe.invalid");
  EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
  ASSERT_EQ(f->countClasses(), 1);

  auto f2 = Query<IPluginFactory2>(f);
  auto f3 = Query<IPluginFactory3>(f);
  ASSERT_TRUE(f2 && f3);
  EXPECT_FALSE(Query<IComponent>(f));

  PClassInfo2 ci{};
  ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
  const uint8_t cid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                           'P',  'r',  'b',  'W',  'P',  'r',  'b',  '1'};
  EXPECT_EQ(0, std::memcmp(ci.cid, cid, 16));
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, "FwProbe");
  EXPECT_EQ(ci.classFlags, 2u);
  EXPECT_STREQ(ci.subCategories, "Fx|Tools");
  EXPECT_STREQ(ci.vendor, "");
  EXPECT_STREQ(ci.version, "2.3.7");
  EXPECT_STREQ(ci.sdkVersion, "VST 3.8.1");

  PClassInfo c1{};
  ASSERT_EQ(f->getClassInfo(0, &c1), kResultOk);
  EXPECT_EQ(0, std::memcmp(c1.cid, cid, 16));
  EXPECT_STREQ(c1.name, "FwProbe");
  EXPECT_STREQ(c1.category, "Audio Module Class");
  PClassInfoW cw{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(0, std::memcmp(cw.cid, cid, 16));
  EXPECT_EQ(vst3host::ToUtf8(cw.name, 64), "FwProbe");
  EXPECT_EQ(vst3host::ToUtf8(cw.vendor, 64), "");
  EXPECT_EQ(vst3host::ToUtf8(cw.version, 64), "2.3.7");
  EXPECT_STREQ(cw.subCategories, "Fx|Tools");

  // Indices beyond the one class and null records are refused.
  EXPECT_EQ(f->getClassInfo(1, &c1), kInvalidArgument);
  EXPECT_EQ(f->getClassInfo(-1, &c1), kInvalidArgument);
  EXPECT_EQ(f2->getClassInfo2(1, &ci), kInvalidArgument);
  EXPECT_EQ(f3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
  EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
}

TEST(Factory, SecondGetPluginFactoryReturnsTheSameFactoryWithOneMoreReference) {
  auto m = LoadProbe();
  auto get = reinterpret_cast<IPluginFactory* (*)()>(dlsym(m->Handle(), "GetPluginFactory"));
  ASSERT_NE(get, nullptr);
  IPluginFactory* again = get();
  EXPECT_EQ(again, m->Factory());
  // The module's reference plus ours: adding one more reports 3.
  EXPECT_EQ(again->addRef(), 3u);
  EXPECT_EQ(again->release(), 2u);
  EXPECT_EQ(again->release(), 1u);
  EXPECT_EQ(again->countClasses(), 1);
}

TEST(Factory, CreateInstanceAnswersOnlyItsClassAndKnownInterfaces) {
  auto m = LoadProbe();
  IPluginFactory* f = m->Factory();
  PClassInfo ci{};
  ASSERT_EQ(f->getClassInfo(0, &ci), kResultOk);

  void* obj = reinterpret_cast<void*>(0x1);
  TUID other{};
  std::memcpy(other, ci.cid, 16);
  other[15] ^= 1;
  EXPECT_EQ(f->createInstance(other, IComponent::iid, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->createInstance(ci.cid, IComponent::iid, nullptr), kInvalidArgument);
  EXPECT_EQ(f->createInstance(nullptr, IComponent::iid, &obj), kInvalidArgument);

  auto first = MakeProbe(*m);
  const int before = DiagOf(*first).constructed;
  // An interface the object does not have: refused before anything is constructed.
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->createInstance(ci.cid, IPlugView::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  // Every interface of the single object can be asked for directly.
  const std::pair<const char*, const char*> asks[] = {{"IAudioProcessor", IAudioProcessor::iid},
                                                      {"IEditController", IEditController::iid},
                                                      {"IPluginBase", IPluginBase::iid},
                                                      {"FUnknown", FUnknown::iid}};
  for (const auto& [name, iid] : asks) {
    obj = nullptr;
    ASSERT_EQ(f->createInstance(ci.cid, iid, &obj), kResultOk) << name;
    ASSERT_NE(obj, nullptr) << name;
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u) << name;
  }
  auto next = MakeProbe(*m);
  EXPECT_EQ(DiagOf(*next).constructed, before + 1 + static_cast<int>(std::size(asks)));

  // A construction that throws reaches the host as an error code, not an exception.
  {
    ScopedEnv env("FWPROBE_THROW");
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(ci.cid, IComponent::iid, &obj), kInternalError);
    EXPECT_EQ(obj, nullptr);
  }
}

// ---- One object, several interfaces ----------------------------------------------------

TEST(Instance, IsOneObjectBehindEveryInterface) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->SingleObject());
  auto unkFromComponent = Query<FUnknown>(p->Component());
  auto unkFromProcessor = Query<FUnknown>(p->Processor());
  auto unkFromController = Query<FUnknown>(p->Controller());
  ASSERT_TRUE(unkFromComponent && unkFromProcessor && unkFromController);
  EXPECT_EQ(unkFromComponent.get(), unkFromProcessor.get());
  EXPECT_EQ(unkFromComponent.get(), unkFromController.get());
  auto ctrlFromProcessor = Query<IEditController>(p->Processor());
  EXPECT_EQ(ctrlFromProcessor.get(), p->Controller());
  EXPECT_FALSE(Query<IPlugView>(p->Component()));

  TUID cid;
  EXPECT_NE(p->Component()->getControllerClassId(cid), kResultOk);
  // Hosts initialise the object as component and again as controller.
  EXPECT_EQ(p->Controller()->initialize(nullptr), kResultOk);
  EXPECT_EQ(p->Controller()->terminate(), kResultOk);
}

TEST(Instance, ManyInstancesDestroyedInAnyOrderAfterTheModule) {
  auto m = LoadProbe();
  std::vector<std::unique_ptr<vst3host::Plugin>> plugs;
  for (int i = 0; i < 6; ++i) {
    plugs.push_back(MakeProbe(*m));
    ASSERT_TRUE(plugs.back());
    ASSERT_TRUE(plugs.back()->Setup(48000, 32));
    ASSERT_TRUE(plugs.back()->SetParamNormalized(probe::kGain, 0.1 * (i + 1)));
  }
  m.reset();  // the instances keep the library loaded
  float in[32], out[32];
  std::fill(in, in + 32, 0.5f);
  float* ins[2] = {in, in};
  float* outs[2] = {out, out};
  for (size_t i = 0; i < plugs.size(); ++i) {
    ASSERT_TRUE(plugs[i]->Process(ins, outs, 32));
    EXPECT_FLOAT_EQ(out[31], 0.5f * 0.4f * (i + 1));
  }
  std::mt19937 rng(7);
  std::shuffle(plugs.begin(), plugs.end(), rng);
  while (!plugs.empty()) plugs.pop_back();
}

// A host that exits the module with instances alive: when the last entry is undone, each
// live instance hears OnModuleExit once; instances already released hear nothing, and the
// survivors still work and are released normally afterwards.
TEST(Instance, ModuleExitTellsEveryLiveInstanceOnceAtTheLastExit) {
  auto m = LoadProbe();
  auto a = MakeProbe(*m);
  auto b = MakeProbe(*m);
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m->Handle(), "ModuleEntry"));
  auto exitModule = reinterpret_cast<bool (*)()>(dlsym(m->Handle(), "ModuleExit"));
  ASSERT_TRUE(entry && exitModule);
  ASSERT_TRUE(entry(m->Handle()));  // entered twice now
  EXPECT_TRUE(exitModule());        // once left: the module stays
  EXPECT_EQ(DiagOf(*a).moduleExits, 0);
  { auto released = MakeProbe(*m); }
  EXPECT_TRUE(exitModule());
  EXPECT_EQ(DiagOf(*a).moduleExits, 1);
  EXPECT_EQ(DiagOf(*b).moduleExits, 1);
  EXPECT_FALSE(exitModule());  // more exits than entries: nobody is told again
  EXPECT_EQ(DiagOf(*a).moduleExits, 1);
  ASSERT_TRUE(a->Setup(48000, 32));
  std::vector<float> l(32, 0.5f), r(32, -0.5f), ol(32), orr(32);
  float* ins[2] = {l.data(), r.data()};
  float* outs[2] = {ol.data(), orr.data()};
  EXPECT_TRUE(a->Process(ins, outs, 32));
  EXPECT_EQ(ol, l);
  a.reset();
  EXPECT_EQ(DiagOf(*b).moduleExits, 1);
}

// ---- Buses and arrangements -------------------------------------------------------------------

TEST(Buses, MainInputSideChainAndMainOutput) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  IComponent* c = p->Component();
  EXPECT_EQ(c->getBusCount(kAudio, kInput), 2);
  EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);

  struct Expect {
    BusDirection dir;
    int32 index;
    BusType type;
    uint32 flags;
    const char* name;
  };
  const Expect rows[] = {{kInput, 0, kMain, BusInfo::kDefaultActive, "Input"},
                         {kInput, 1, kAux, 0, "Side Chain"},
                         {kOutput, 0, kMain, BusInfo::kDefaultActive, "Output"}};
  for (const auto& e : rows) {
    BusInfo bi{};
    ASSERT_EQ(c->getBusInfo(kAudio, e.dir, e.index, bi), kResultOk) << e.name;
    EXPECT_EQ(bi.mediaType, kAudio);
    EXPECT_EQ(bi.direction, e.dir);
    EXPECT_EQ(bi.channelCount, 2) << e.name;
    EXPECT_EQ(bi.busType, e.type) << e.name;
    EXPECT_EQ(bi.flags, e.flags) << e.name;
    EXPECT_EQ(vst3host::ToUtf8(bi.name), e.name);
  }
  BusInfo bi{};
  EXPECT_EQ(c->getBusInfo(kAudio, kInput, 2, bi), kInvalidArgument);
  EXPECT_EQ(c->getBusInfo(kAudio, kOutput, 1, bi), kInvalidArgument);
  EXPECT_EQ(c->getBusInfo(kEvent, kInput, 0, bi), kInvalidArgument);
  EXPECT_EQ(c->activateBus(kAudio, kInput, 1, true), kResultOk);
  EXPECT_EQ(c->activateBus(kAudio, kInput, 2, true), kInvalidArgument);
  EXPECT_EQ(c->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
}

TEST(Buses, ArrangementsTheChannelConfigurationsAllow) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  IAudioProcessor* a = p->Processor();
  using namespace SpeakerArr;
  constexpr SpeakerArrangement k3 = kStereo | (1 << 2);
  struct Row {
    std::vector<SpeakerArrangement> ins, outs;
    tresult expected;
  };
  const Row rows[] = {
      {{kStereo, kStereo}, {kStereo}, kResultOk},  // "2.2-2"
      {{kStereo, kEmpty}, {kStereo}, kResultOk},   // "2-2", side-chain unused
      {{kStereo}, {kStereo}, kResultOk},           // "2-2", side-chain not mentioned
      {{kMono, kMono}, {kMono}, kResultFalse},
      {{kMono}, {kStereo}, kResultFalse},
      {{kStereo}, {kMono}, kResultFalse},
      {{kStereo, kMono}, {kStereo}, kResultFalse},
      {{k3, kStereo}, {kStereo}, kResultFalse},
      {{kStereo, kStereo}, {}, kResultFalse},
      {{kStereo}, {kStereo, kStereo}, kResultFalse},
      {{kStereo, kStereo, kStereo}, {kStereo}, kResultFalse},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto ins = rows[i].ins;
    auto outs = rows[i].outs;
    EXPECT_EQ(a->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                    static_cast<int32>(outs.size())),
              rows[i].expected)
        << "row " << i;
    // A refused proposal leaves the plug-in's own (stereo) arrangement for the host to read.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(a->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kStereo) << "row " << i;
    ASSERT_EQ(a->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kStereo) << "row " << i;
  }
  SpeakerArrangement arr = 0;
  EXPECT_EQ(a->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
  EXPECT_EQ(a->setBusArrangements(nullptr, 1, nullptr, 1), kInvalidArgument);
}

TEST(Processor, SampleSizesLatencyAndTail) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  IAudioProcessor* a = p->Processor();
  EXPECT_EQ(a->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(a->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(a->canProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(a->getLatencySamples(), 64u);
  EXPECT_EQ(a->getTailSamples(), 12345u);
}

// ---- Set-up and processing ----------------------------------------------------------------------

template <typename T>
struct Stereo {
  explicit Stereo(int n, double scale = 0) : l(static_cast<size_t>(n)), r(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) {
      l[static_cast<size_t>(i)] = static_cast<T>(scale * std::sin(0.05 * i + 0.3));
      r[static_cast<size_t>(i)] = static_cast<T>(-scale * std::cos(0.07 * i));
    }
    ptr[0] = l.data();
    ptr[1] = r.data();
  }
  std::vector<T> l, r;
  T* ptr[2];
};

TEST(Processor, SetupStoresRateAndBlockAndResetsOnSetupAndActivation) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(96000, 333));
  probe::Diag d = DiagOf(*p);
  EXPECT_EQ(d.sampleRate, 96000.0);
  EXPECT_EQ(d.blockSize, 333);
  EXPECT_EQ(d.resets, 2);  // setupProcessing, then setActive(true)
  // Buffers are swapped in a set-up, so none is taken once processing has run.
  Stereo<float> in(16, 0.5), out(16);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 16));
  ProcessSetup again{kRealtime, kSample32, 64, 44100.0};
  EXPECT_EQ(p->Processor()->setupProcessing(again), kResultFalse);
  p->Stop();
  EXPECT_EQ(DiagOf(*p).resets, 3);  // setActive(false)
  EXPECT_EQ(DiagOf(*p).sampleRate, 96000.0);

  ProcessSetup bad{kRealtime, 7, 64, 44100.0};
  EXPECT_EQ(p->Processor()->setupProcessing(bad), kResultFalse);
  ProcessSetup noRate{kRealtime, kSample32, 64, 0.0};
  EXPECT_NE(p->Processor()->setupProcessing(noRate), kResultOk);
  EXPECT_EQ(DiagOf(*p).resets, 3);
}

// Some hosts set up again after setActive(true) but before the first block: the new
// set-up is applied (the audio thread has not touched the buffers yet). Once a block has
// run it is refused until the host deactivates.
TEST(Processor, SetupAfterActivationAppliesUntilTheFirstBlock) {
  auto m = LoadProbe();
  for (bool use64 : {false, true}) {
    SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
    auto p = MakeProbe(*m);
    ASSERT_TRUE(p->Setup(48000, 64, use64));  // set-up, activation, processing on
    ProcessSetup late{kRealtime, use64 ? kSample64 : kSample32, 256, 96000.0};
    ASSERT_EQ(p->Processor()->setupProcessing(late), kResultOk);
    probe::Diag d = DiagOf(*p);
    EXPECT_EQ(d.sampleRate, 96000.0);
    EXPECT_EQ(d.blockSize, 256);
    EXPECT_EQ(d.resets, 3);
    // The buffers followed: a block of the new maximum runs whole.
    ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.5));  // 2x
    Stereo<double> in64(256, 0.25), out64(256);
    Stereo<float> in32(256, 0.25), out32(256);
    ASSERT_TRUE(use64 ? p->Process64(in64.ptr, out64.ptr, 256)
                      : p->Process(in32.ptr, out32.ptr, 256));
    d = DiagOf(*p);
    EXPECT_EQ(d.processCalls, 1);
    EXPECT_EQ(d.calls[0].frames, 256);
    if (use64) EXPECT_EQ(out64.l[255], in64.l[255] * 2.0);
    else EXPECT_EQ(out32.l[255], static_cast<float>(double(in32.l[255]) * 2.0));

    ProcessSetup tooLate{kRealtime, use64 ? kSample64 : kSample32, 1024, 44100.0};
    EXPECT_EQ(p->Processor()->setupProcessing(tooLate), kResultFalse);
    d = DiagOf(*p);
    EXPECT_EQ(d.sampleRate, 96000.0);
    EXPECT_EQ(d.blockSize, 256);
    EXPECT_EQ(d.resets, 3);

    // A new activation starts over: accepted again until its first block.
    ASSERT_EQ(p->Component()->setActive(false), kResultOk);
    ASSERT_EQ(p->Component()->setActive(true), kResultOk);
    ASSERT_EQ(p->Processor()->setupProcessing(tooLate), kResultOk);
    EXPECT_EQ(DiagOf(*p).blockSize, 1024);
  }
}

// A host breaking the rules by processing while a late set-up reallocates the buffers
// gets silence for that block, never the buffers being replaced; the next block runs.
TEST(Processor, ABlockDuringALateSetupIsSilencedNotRacing) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, 64));
  int entered[2], go[2];
  ASSERT_EQ(pipe(entered), 0);
  ASSERT_EQ(pipe(go), 0);
  const std::string gate = std::to_string(entered[1]) + ":" + std::to_string(go[0]);
  setenv("FWPROBE_RESET_GATE", gate.c_str(), 1);
  tresult setupResult = kInternalError;
  std::thread setupThread([&] {
    ProcessSetup late{kRealtime, kSample32, 128, 96000.0};
    setupResult = p->Processor()->setupProcessing(late);
  });
  char byte = 0;
  ASSERT_EQ(read(entered[0], &byte, 1), 1);  // the set-up is inside, buffers replaced
  Stereo<float> in(64, 0.5), out(64, 0.9);
  const bool ok = p->Process(in.ptr, out.ptr, 64);
  unsetenv("FWPROBE_RESET_GATE");
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  setupThread.join();
  for (int fd : {entered[0], entered[1], go[0], go[1]}) close(fd);
  EXPECT_TRUE(ok);
  EXPECT_EQ(setupResult, kResultOk);
  EXPECT_EQ(out.l, std::vector<float>(64, 0.0f));
  EXPECT_EQ(out.r, std::vector<float>(64, 0.0f));
  EXPECT_EQ(DiagOf(*p).processCalls, 0);
  // The silenced block did not count as the start: the set-up was applied, and the next
  // block runs with it.
  EXPECT_EQ(DiagOf(*p).blockSize, 128);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 64));
  EXPECT_EQ(out.l, in.l);
  EXPECT_EQ(DiagOf(*p).processCalls, 1);
}

TEST(Processor, BothSampleSizesAndInPlace) {
  auto m = LoadProbe();
  for (bool use64 : {false, true}) {
    auto p = MakeProbe(*m);
    ASSERT_TRUE(p->Setup(48000, 256, use64));
    ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.75));  // 3x
    const int n = 200;
    if (!use64) {
      Stereo<float> in(n, 0.25), out(n);
      ASSERT_TRUE(p->Process(in.ptr, out.ptr, n));
      for (int i = 0; i < n; ++i) {
        // The float input is widened exactly, scaled in double, then rounded once.
        EXPECT_EQ(out.l[size_t(i)], static_cast<float>(double(in.l[size_t(i)]) * 3.0));
        EXPECT_EQ(out.r[size_t(i)], static_cast<float>(double(in.r[size_t(i)]) * 3.0));
      }
      Stereo<float> io(n, 0.25);
      ASSERT_TRUE(p->Process(io.ptr, io.ptr, n));
      EXPECT_EQ(io.l, out.l);
      EXPECT_EQ(io.r, out.r);
    } else {
      Stereo<double> in(n, 0.25), out(n);
      ASSERT_TRUE(p->Process64(in.ptr, out.ptr, n));
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out.l[size_t(i)], in.l[size_t(i)] * 3.0);
        EXPECT_EQ(out.r[size_t(i)], in.r[size_t(i)] * 3.0);
      }
      Stereo<double> io(n, 0.25);
      ASSERT_TRUE(p->Process64(io.ptr, io.ptr, n));
      EXPECT_EQ(io.l, out.l);
      EXPECT_EQ(io.r, out.r);
    }
    EXPECT_EQ(DiagOf(*p).lastFrames, n);
  }
}

// A 32-bit host's block reaches a plug-in's float path on the host's own buffers, piece by
// piece at each piece's offset, separate or in place; a plug-in without one gets the piece
// converted to doubles. Either way the output, the pieces and their time info are the same.
// A 64-bit host's block never takes the float path.
TEST(Processor, FloatBlocksReachTheFloatPathOnTheHostsOwnBuffers) {
  auto m = LoadProbe();
  const int max = 64, n = 150;  // pieces of 64, 64 and 22
  for (bool floats : {true, false}) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(floats ? "float path" : "no float path") +
                   (inPlace ? ", in place" : ""));
      auto p = MakeProbe(*m);
      ASSERT_TRUE(p->Setup(48000, max));
      ASSERT_TRUE(p->SetParamNormalized(probe::kFloatPath, floats ? 1.0 : 0.0));
      ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.5));  // 2x
      p->SetTimeline(vst3host::Timeline::Running(1000));
      Stereo<float> in(n, 0.3), out(n);
      const Stereo<float> src = in;
      Stereo<float>& dst = inPlace ? in : out;
      ASSERT_TRUE(p->Process(in.ptr, dst.ptr, n));
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(dst.l[size_t(i)], static_cast<float>(double(src.l[size_t(i)]) * 2.0));
        EXPECT_EQ(dst.r[size_t(i)], static_cast<float>(double(src.r[size_t(i)]) * 2.0));
      }
      const probe::Diag d = DiagOf(*p);
      ASSERT_EQ(d.processCalls, 3);
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("piece " + std::to_string(k));
        const probe::Call& c = d.calls[k];
        EXPECT_EQ(c.floats, floats ? 1 : 0);
        EXPECT_EQ(c.frames, std::min(max, n - k * max));
        EXPECT_EQ(c.continuousSamples, 1000 + k * max);
        const auto hostIn = reinterpret_cast<uint64_t>(in.l.data() + k * max);
        const auto hostOut = reinterpret_cast<uint64_t>(dst.l.data() + k * max);
        if (floats) {
          EXPECT_EQ(c.in0, hostIn);
          EXPECT_EQ(c.out0, hostOut);
        } else {
          EXPECT_NE(c.in0, hostIn);
          EXPECT_NE(c.out0, hostOut);
        }
      }
    }
  }
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, max, true));
  Stereo<double> in(n, 0.3), out(n);
  ASSERT_TRUE(p->Process64(in.ptr, out.ptr, n));
  const probe::Diag d = DiagOf(*p);
  ASSERT_EQ(d.processCalls, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(d.calls[k].floats, 0);
    EXPECT_EQ(d.calls[k].in0, reinterpret_cast<uint64_t>(in.l.data() + k * max));
  }
}

// A host that breaks its promised maximum gets its block processed in pieces of that
// maximum through the buffers of the set-up, in both sample sizes, separate and in place,
// from the main input and from the side-chain; the block's automation rules every piece.
TEST(Processor, BlockLongerThanPromisedIsProcessedInPiecesOfTheMaximum) {
  auto m = LoadProbe();
  const int max = 64, n = 1000;  // 15 pieces of 64, then 40
  for (bool use64 : {false, true}) {
    for (bool inPlace : {false, true}) {
      for (bool sidechain : {false, true}) {
        SCOPED_TRACE(std::string(use64 ? "64-bit" : "32-bit") + (inPlace ? ", in place" : "") +
                     (sidechain ? ", side-chain" : ""));
        auto p = MakeProbe(*m);
        ASSERT_TRUE(p->Setup(48000, max, use64));
        ASSERT_EQ(p->Component()->activateBus(kAudio, kInput, 1, true), kResultOk);
        ASSERT_TRUE(p->SetParamNormalized(probe::kMode, sidechain ? 0.5 : 0.0));
        // The gain's only point lies in the last piece; it still applies from frame 0.
        const std::vector<vst3host::ParamChange> gainx2 = {{probe::kGain, 0.5, n - 10}};
        std::vector<double> wantL(n), wantR(n);
        bool ok = false;
        if (use64) {
          Stereo<double> in(n, 0.25), sc(n, 0.75), out(n);
          p->SetSidechain(nullptr, sc.ptr);
          const Stereo<double>& src = sidechain ? sc : in;
          for (int i = 0; i < n; ++i) {
            wantL[size_t(i)] = sidechain ? src.l[size_t(i)] : src.l[size_t(i)] * 2.0;
            wantR[size_t(i)] = sidechain ? src.r[size_t(i)] : src.r[size_t(i)] * 2.0;
          }
          ok = p->Process64(in.ptr, inPlace ? in.ptr : out.ptr, n, gainx2);
          const Stereo<double>& got = inPlace ? in : out;
          EXPECT_EQ(got.l, wantL);
          EXPECT_EQ(got.r, wantR);
        } else {
          Stereo<float> in(n, 0.25), sc(n, 0.75), out(n);
          p->SetSidechain(sc.ptr, nullptr);
          const Stereo<float>& src = sidechain ? sc : in;
          std::vector<float> wl(n), wr(n);
          for (int i = 0; i < n; ++i) {
            wl[size_t(i)] =
                sidechain ? src.l[size_t(i)] : static_cast<float>(double(src.l[size_t(i)]) * 2.0);
            wr[size_t(i)] =
                sidechain ? src.r[size_t(i)] : static_cast<float>(double(src.r[size_t(i)]) * 2.0);
          }
          ok = p->Process(in.ptr, inPlace ? in.ptr : out.ptr, n, gainx2);
          const Stereo<float>& got = inPlace ? in : out;
          EXPECT_EQ(got.l, wl);
          EXPECT_EQ(got.r, wr);
        }
        ASSERT_TRUE(ok);
        probe::Diag d = DiagOf(*p);
        ASSERT_EQ(d.processCalls, 16);
        for (int k = 0; k < 16; ++k)
          EXPECT_EQ(d.calls[k].frames, k < 15 ? max : n - 15 * max) << "piece " << k;
        EXPECT_EQ(d.paramChanges[probe::kGain], 1);
      }
    }
  }
}

TEST(Processor, AutomationLastPointAppliesBeforeTheBlock) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, 128));
  const int n = 128;
  Stereo<float> in(n, 0.2), out(n);
  // Two points for the gain: the last one (0.5 -> 2x) rules the whole block, from sample 0.
  ASSERT_TRUE(
      p->Process(in.ptr, out.ptr, n,
                 {{probe::kGain, 0.0, 0}, {probe::kMode, 0.0, 5}, {probe::kGain, 0.5, 100}}));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(out.l[size_t(i)], static_cast<float>(double(in.l[size_t(i)]) * 2.0));
  probe::Diag d = DiagOf(*p);
  EXPECT_EQ(d.paramChanges[probe::kGain], 1);
  EXPECT_EQ(d.valueAtChange[probe::kGain], 2.0);  // the value was set before the notification
  EXPECT_EQ(d.paramChanges[probe::kMode], 1);
  EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.5);

  // Unknown ids and non-finite values are ignored; the block still runs.
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, n, {{999, 0.3, 0}, {probe::kGain, std::nan(""), 0}}));
  EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.5);
  EXPECT_EQ(DiagOf(*p).paramChanges[probe::kGain], 1);
}

TEST(Processor, MissingBuffersUseSilenceAndNeverCrash) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, 64));
  ASSERT_TRUE(p->SetParamNormalized(probe::kMode, 1.0));  // constant: output = gain
  IAudioProcessor* a = p->Processor();
  float outL[64], outR[64];
  float* outs[2] = {outL, outR};
  float* nullOuts[2] = {outL, nullptr};
  float* nullIns[2] = {nullptr, nullptr};

  struct Case {
    const char* what;
    int numInputs;
    float** ins;
    int inChannels;
    int numOutputs;
    float** outs;
  };
  const Case cases[] = {
      {"no input bus", 0, nullptr, 0, 1, outs},
      {"null input channels", 1, nullIns, 2, 1, outs},
      {"input bus without channel table", 1, nullptr, 2, 1, outs},
      {"input bus with no channels", 1, nullIns, 0, 1, outs},
      {"second output channel missing", 1, nullIns, 2, 1, nullOuts},
      {"no output bus", 1, nullIns, 2, 0, outs},
  };
  for (const auto& c : cases) {
    std::fill(outL, outL + 64, -9.f);
    std::fill(outR, outR + 64, -9.f);
    AudioBusBuffers in{};
    in.numChannels = c.inChannels;
    in.channelBuffers32 = c.ins;
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = c.outs;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numInputs = c.numInputs;
    data.inputs = c.numInputs ? &in : nullptr;
    data.numOutputs = c.numOutputs;
    data.outputs = c.numOutputs ? &out : nullptr;
    ASSERT_EQ(a->process(data), kResultOk) << c.what;
    if (c.numOutputs) {
      EXPECT_EQ(outL[63], 1.0f) << c.what;
    }
  }
  EXPECT_EQ(DiagOf(*p).processCalls, static_cast<int>(std::size(cases)));

  // The silence stands in for the missing input, whatever a plug-in does with it.
  ASSERT_TRUE(p->SetParamNormalized(probe::kMode, 0.0));
  ASSERT_TRUE(p->Process(nullptr, outs, 64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(outL[i], 0.0f);

  // A zero-length block (hosts flush parameters that way) still applies the changes.
  ProcessData empty{};
  empty.symbolicSampleSize = kSample64;
  auto changes = vst3host::ParameterChanges::Make();
  changes->Add(probe::kGain, 0.5, 0);
  empty.inputParameterChanges = changes.get();
  ASSERT_EQ(a->process(empty), kResultOk);
  EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.5);
  EXPECT_EQ(DiagOf(*p).lastFrames, 0);
  ProcessData negative{};
  negative.numSamples = -1;
  EXPECT_EQ(a->process(negative), kInvalidArgument);
}

TEST(Processor, SideChainReachesThePlugInOnlyWhileItsBusIsActive) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, 64));
  ASSERT_TRUE(p->SetParamNormalized(probe::kMode, 0.5));  // output = side-chain
  Stereo<float> in(64, 0.5), sc(64, 0.9), out(64);
  p->SetSidechain(sc.ptr, nullptr);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out.l[size_t(i)], 0.0f);  // inactive by default
  ASSERT_EQ(p->Component()->activateBus(kAudio, kInput, 1, true), kResultOk);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 64));
  EXPECT_EQ(out.l, sc.l);
  EXPECT_EQ(out.r, sc.r);
}

TEST(Processor, DenormalsAreFlushedDuringProcessOnlyAndTheHostSettingRestored) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->Setup(48000, 16, true));
  const unsigned hostCsr = _mm_getcsr();
  ASSERT_EQ(hostCsr & 0x8040u, 0u);
  std::vector<double> l(16, 1e-310), r(16, 1e-310), ol(16, 1), orr(16, 1);
  ASSERT_TRUE(std::fpclassify(l[0]) == FP_SUBNORMAL);
  double* ins[2] = {l.data(), r.data()};
  double* outs[2] = {ol.data(), orr.data()};
  ASSERT_TRUE(p->Process64(ins, outs, 16));
  // gain 1: denormal x 1 is 0 with denormals-are-zero in force.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ol[size_t(i)], 0.0);
  EXPECT_EQ(DiagOf(*p).mxcsrInProcess & 0x8040u, 0x8040u);
  // The control bits are the host's again (the low six are sticky exception flags, which
  // touching a denormal anywhere may raise).
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, hostCsr & ~0x3Fu);
}

// ---- Process context ------------------------------------------------------------------------

TEST(ProcessContext, AsksForContinuousTimeAndTransportStateOnly) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  EXPECT_EQ(p->ProcessContextRequirements(),
            int64_t(IProcessContextRequirements::kNeedContinousTimeSamples |
                    IProcessContextRequirements::kNeedTransportState));
  // The factory makes an instance when asked for this interface directly.
  PClassInfo ci{};
  ASSERT_EQ(m->Factory()->getClassInfo(0, &ci), kResultOk);
  void* obj = nullptr;
  ASSERT_EQ(m->Factory()->createInstance(ci.cid, IProcessContextRequirements::iid, &obj),
            kResultOk);
  ASSERT_NE(obj, nullptr);
  Ref<IProcessContextRequirements> req(static_cast<IProcessContextRequirements*>(obj));
  EXPECT_EQ(req->getProcessContextRequirements(), p->ProcessContextRequirements());
}

// The host's timeline reaches ProcessBlock as GetTimeInfo(); a block cut into pieces gives
// each piece the positions of its first frame: the running clock moves on by the frames
// before it, the song position only while the transport plays.
TEST(ProcessContext, ReachesEachPieceAsTimeInfo) {
  auto m = LoadProbe();
  struct Case {
    const char* what;
    vst3host::Timeline timeline;
  };
  vst3host::Timeline stopped;
  stopped.present = true;
  stopped.continuousSamples = 7000;
  stopped.projectSamples = 5000;
  vst3host::Timeline noClockCycling = vst3host::Timeline::Running(-300);
  noClockCycling.continuousValid = false;
  noClockCycling.cycleActive = true;
  const Case cases[] = {
      {"no context", vst3host::Timeline{}},
      {"playing", vst3host::Timeline::Running(48000LL * 3600 * 30)},
      {"stopped", stopped},
      {"no continuous time, cycling", noClockCycling},
  };
  const int max = 64;
  const int blocks[] = {150, 64};  // pieces 64, 64, 22; then one whole block
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = MakeProbe(*m);
    ASSERT_TRUE(p->Setup(48000, max));
    p->SetTimeline(c.timeline);
    const vst3host::Timeline& t = c.timeline;
    int call = 0;
    int64_t before = 0;  // frames processed before the current block
    for (int n : blocks) {
      Stereo<float> in(n, 0.5), out(n);
      ASSERT_TRUE(p->Process(in.ptr, out.ptr, n));
      probe::Diag d = DiagOf(*p);
      for (int off = 0; off < n; off += max, ++call) {
        SCOPED_TRACE("block of " + std::to_string(n) + ", piece at " + std::to_string(off));
        ASSERT_LT(call, d.processCalls);
        const probe::Call& got = d.calls[call];
        const int64_t at = before + off;
        EXPECT_EQ(got.frames, std::min(max, n - off));
        EXPECT_EQ(got.valid, t.present);
        EXPECT_EQ(got.continuousValid, t.present && t.continuousValid);
        EXPECT_EQ(got.continuousSamples,
                  t.present && t.continuousValid ? t.continuousSamples + at : 0);
        EXPECT_EQ(got.projectValid, t.present);
        EXPECT_EQ(got.projectSamples, t.present ? t.projectSamples + (t.playing ? at : 0) : 0);
        EXPECT_EQ(got.playing, t.present && t.playing);
        EXPECT_EQ(got.cycleActive, t.present && t.cycleActive);
      }
      before += n;
    }
    // The host stops passing a timeline: the next block has none.
    p->SetTimeline(vst3host::Timeline{});
    Stereo<float> in(16, 0.5), out(16);
    ASSERT_TRUE(p->Process(in.ptr, out.ptr, 16));
    probe::Diag d = DiagOf(*p);
    const probe::Call& last = d.calls[(d.processCalls - 1) % probe::kCallsKept];
    EXPECT_EQ(last.frames, 16);
    EXPECT_EQ(last.valid, 0);
    EXPECT_EQ(last.continuousValid, 0);
    EXPECT_EQ(last.projectValid, 0);
    EXPECT_EQ(last.playing, 0);
  }
}

// ---- Bypass
// --------------------------------------------------------------------------------------

TEST(Bypass, PassesMainInputUnchangedInBothSampleSizesWithoutProcessing) {
  auto m = LoadProbe();
  for (bool use64 : {false, true}) {
    auto p = MakeProbe(*m);
    ASSERT_TRUE(p->Setup(44100, 128, use64));
    ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.75));
    ASSERT_TRUE(p->SetParamNormalized(kBypassId, 1.0));
    EXPECT_EQ(p->GetParamNormalized(kBypassId), 1.0);
    const int calls = DiagOf(*p).processCalls;
    if (use64) {
      Stereo<double> in(128, 0.7), out(128), io(128, 0.7);
      ASSERT_TRUE(p->Process64(in.ptr, out.ptr, 128));
      EXPECT_EQ(out.l, in.l);
      EXPECT_EQ(out.r, in.r);
      ASSERT_TRUE(p->Process64(io.ptr, io.ptr, 128));
      EXPECT_EQ(io.l, in.l);
    } else {
      Stereo<float> in(128, 0.7), out(128), io(128, 0.7);
      ASSERT_TRUE(p->Process(in.ptr, out.ptr, 128));
      EXPECT_EQ(out.l, in.l);
      EXPECT_EQ(out.r, in.r);
      ASSERT_TRUE(p->Process(io.ptr, io.ptr, 128));
      EXPECT_EQ(io.l, in.l);
      // No input bus: the output is silence, not whatever was in it.
      Stereo<float> junk(128, 0.3);
      ASSERT_TRUE(p->Process(nullptr, junk.ptr, 128));
      EXPECT_TRUE(std::all_of(junk.l.begin(), junk.l.end(), [](float v) { return v == 0.f; }));
    }
    EXPECT_EQ(DiagOf(*p).processCalls, calls);
  }
}

TEST(Bypass, IsAnAutomatableParameterOfTheFramework) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_EQ(p->ParamCount(), probe::kNumParams + 1);
  ParameterInfo bi = p->ParamInfo(probe::kNumParams);
  EXPECT_EQ(bi.id, kBypassId);
  EXPECT_EQ(bi.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  EXPECT_EQ(bi.stepCount, 1);
  EXPECT_EQ(bi.defaultNormalizedValue, 0.0);
  EXPECT_EQ(vst3host::ToUtf8(bi.title), "Bypass");
  EXPECT_EQ(p->ParamString(kBypassId, 1.0), "On");
  EXPECT_EQ(p->ParamString(kBypassId, 0.0), "Off");
  double v = -1;
  EXPECT_TRUE(p->ParamValueFromString(kBypassId, "on", &v));
  EXPECT_EQ(v, 1.0);

  // Automated within a block, it takes effect for that very block, and back.
  ASSERT_TRUE(p->Setup(48000, 32));
  ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.0));
  Stereo<float> in(32, 0.6), out(32);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 32, {{kBypassId, 1.0, 31}}));
  EXPECT_EQ(out.l, in.l);
  ASSERT_TRUE(p->Process(in.ptr, out.ptr, 32, {{kBypassId, 0.0, 0}}));
  EXPECT_EQ(out.l[5], 0.0f);
  EXPECT_EQ(p->GetParamNormalized(kBypassId), 0.0);
}

// ---- Parameters
// ------------------------------------------------------------------------------------

TEST(Parameters, InfosDescribeEachKind) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  struct Expect {
    const char* title;
    const char* units;
    int32 steps;
    double def;
    int32 flags;
  };
  const int32 automate = ParameterInfo::kCanAutomate;
  const int32 list = ParameterInfo::kCanAutomate | ParameterInfo::kIsList;
  const Expect rows[probe::kNumParams] = {{"Gain", "x", 0, 0.25, automate},
                                          {"Mode", "", 2, 0.0, list},
                                          {"Count", "", 10, 0.3, automate},
                                          {"Enabled", "", 1, 1.0, automate},
                                          {"Action", "", probe::kNumActions - 1, 0.0, list},
                                          {"Float path", "", 1, 1.0, automate}};
  for (int i = 0; i < probe::kNumParams; ++i) {
    ParameterInfo info = p->ParamInfo(i);
    const Expect& e = rows[i];
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(vst3host::ToUtf8(info.title), e.title);
    EXPECT_EQ(vst3host::ToUtf8(info.shortTitle), e.title);
    EXPECT_EQ(vst3host::ToUtf8(info.units), e.units) << e.title;
    EXPECT_EQ(info.stepCount, e.steps) << e.title;
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, e.def) << e.title;
    EXPECT_EQ(info.flags, e.flags) << e.title;
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_DOUBLE_EQ(p->GetParamNormalized(static_cast<ParamID>(i)), e.def) << e.title;
  }
  ParameterInfo info{};
  EXPECT_EQ(p->Controller()->getParameterInfo(probe::kNumParams + 1, info), kInvalidArgument);
  EXPECT_EQ(p->Controller()->getParameterInfo(-1, info), kInvalidArgument);
}

TEST(Parameters, TextAndValueBothWays) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  struct ToText {
    ParamID id;
    double norm;
    const char* text;
  };
  const ToText out[] = {{probe::kGain, 0.5, "2.00"},       {probe::kGain, 0.0, "0.00"},
                        {probe::kGain, 0.00124, "0.00"},   {probe::kMode, 0.0, "Scale"},
                        {probe::kMode, 0.5, "Sidechain"},  {probe::kMode, 1.0, "Constant"},
                        {probe::kMode, 0.74, "Sidechain"}, {probe::kCount, 0.3, "3"},
                        {probe::kEnabled, 1.0, "on"},      {probe::kEnabled, 0.0, "off"}};
  for (const auto& r : out)
    EXPECT_EQ(p->ParamString(r.id, r.norm), r.text) << r.id << " " << r.norm;

  struct FromText {
    ParamID id;
    const char* text;
    bool ok;
    double norm;
  };
  const FromText in[] = {
      {probe::kMode, "Constant", true, 1.0}, {probe::kMode, " sidechain ", true, 0.5},
      {probe::kMode, "1", true, 0.5},        {probe::kMode, "Other", false, 0},
      {probe::kGain, "2.5", true, 0.625},    {probe::kGain, "2.5 x", true, 0.625},
      {probe::kGain, "9", true, 1.0},        {probe::kGain, "abc", false, 0},
      {probe::kGain, "", false, 0},          {probe::kGain, "2 dB", false, 0},
      {probe::kGain, "nan", false, 0},       {probe::kCount, "7", true, 0.7},
      {probe::kEnabled, "on", true, 1.0}};
  for (const auto& r : in) {
    double v = -1;
    EXPECT_EQ(p->ParamValueFromString(r.id, r.text, &v), r.ok) << "'" << r.text << "'";
    if (r.ok) {
      EXPECT_DOUBLE_EQ(v, r.norm) << "'" << r.text << "'";
    }
  }
  String128 s{};
  EXPECT_EQ(p->Controller()->getParamStringByValue(77, 0.5, s), kInvalidArgument);
}

TEST(Parameters, PlainNormalizedAndControllerSetting) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  IEditController* c = p->Controller();
  EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(probe::kGain, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(probe::kMode, 0.3), 1.0);  // stepped: nearest entry
  EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(probe::kCount, 0.26), 3.0);
  EXPECT_DOUBLE_EQ(c->plainParamToNormalized(probe::kCount, 5.0), 0.5);
  EXPECT_DOUBLE_EQ(c->plainParamToNormalized(probe::kGain, 8.0), 1.0);
  EXPECT_DOUBLE_EQ(c->plainParamToNormalized(probe::kGain, -1.0), 0.0);

  ASSERT_EQ(c->setParamNormalized(probe::kMode, 0.9), kResultOk);
  EXPECT_DOUBLE_EQ(c->getParamNormalized(probe::kMode), 1.0);
  probe::Diag d = DiagOf(*p);
  EXPECT_EQ(d.paramChanges[probe::kMode], 1);
  EXPECT_EQ(d.valueAtChange[probe::kMode], 2.0);
  EXPECT_EQ(c->setParamNormalized(probe::kGain, std::nan("")), kInvalidArgument);
  EXPECT_EQ(c->setParamNormalized(probe::kNumParams, 0.5), kInvalidArgument);
  EXPECT_DOUBLE_EQ(c->getParamNormalized(probe::kGain), 0.25);
  EXPECT_EQ(DiagOf(*p).paramChanges[probe::kGain], 0);
}

// ---- Edits told to the host ------------------------------------------------------------------

// A probe whose editor is attached to a host frame and run loop; each Tick() makes the
// editor perform one action on the host's main thread, as a real editor does in its tick.
struct EditFixture : ::testing::Test {
  void SetUp() override {
    mod = LoadProbe();
    ASSERT_TRUE(mod);
    plug = MakeProbe(*mod);
    ASSERT_TRUE(plug);
    handler = vst3host::ComponentHandler::Make();
    view = Ref<IPlugView>(plug->CreateView());
    ASSERT_TRUE(view);
    loop = vst3host::RunLoop::Make();
    frame = vst3host::PlugFrame::Make(loop.get());
    ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A5A02), kPlatformTypeX11EmbedWindowID),
              kResultOk);
  }
  void TearDown() override {
    if (view) view->removed();
    view = Ref<IPlugView>();
    plug.reset();
  }
  void Tick(probe::Action a) {
    ASSERT_TRUE(plug->SetParamNormalized(probe::kAction,
                                         static_cast<double>(a) / (probe::kNumActions - 1)));
    loop->FireAllTimers();
  }
  void Listen() { ASSERT_EQ(plug->Controller()->setComponentHandler(handler.get()), kResultOk); }
  using Call = vst3host::ComponentHandler::Call;

  std::unique_ptr<vst3host::Module> mod;
  std::unique_ptr<vst3host::Plugin> plug;
  Ref<vst3host::ComponentHandler> handler;
  Ref<IPlugView> view;
  Ref<vst3host::RunLoop> loop;
  Ref<vst3host::PlugFrame> frame;
};

TEST_F(EditFixture, GesturesReachTheHandlerWithTheirIdsAndExactValues) {
  Listen();
  Tick(probe::kActEditInTick);
  const std::vector<Call> want = {
      {'b', probe::kGain, 0},
      {'p', probe::kGain, probe::kEditGain1},
      {'p', probe::kGain, probe::kEditGain2},
      {'e', probe::kGain, 0},
      {'b', probe::kMode, 0},
      {'p', probe::kMode, 1.0},  // snapped to the step the parameter now holds
      {'e', probe::kMode, 0},
      {'b', probe::kGain, 0},
      {'p', probe::kGain, 1.0},  // held within range; the non-finite value is dropped
      {'e', probe::kGain, 0},
  };
  EXPECT_EQ(handler->Calls(), want);
  // The parameters hold what the host was told; the plug-in's own notification is left
  // to the editor, which knows of the change.
  EXPECT_EQ(plug->GetParamNormalized(probe::kGain), 1.0);
  EXPECT_EQ(plug->GetParamNormalized(probe::kMode), 1.0);
  probe::Diag d = DiagOf(*plug);
  EXPECT_EQ(d.paramChanges[probe::kGain], 0);
  EXPECT_EQ(d.paramChanges[probe::kMode], 0);

  handler->ClearCalls();
  Tick(probe::kActInformInTick);
  EXPECT_EQ(handler->Calls(), (std::vector<Call>{{'r', 0, double(kParamValuesChanged)}}));

  // A handler taken away hears nothing more.
  handler->ClearCalls();
  ASSERT_EQ(plug->Controller()->setComponentHandler(nullptr), kResultOk);
  Tick(probe::kActEditInTick);
  Tick(probe::kActInformInTick);
  EXPECT_TRUE(handler->Calls().empty());
}

TEST_F(EditFixture, WithoutAHandlerEditsStillSetTheParametersAndLoadsStillWork) {
  Tick(probe::kActEditInTick);
  EXPECT_EQ(plug->GetParamNormalized(probe::kGain), 1.0);
  EXPECT_EQ(plug->GetParamNormalized(probe::kMode), 1.0);
  Tick(probe::kActInformInTick);
  const std::vector<uint8_t> saved = plug->GetState();
  EXPECT_TRUE(plug->SetState(saved));
  EXPECT_TRUE(plug->SetControllerComponentState(saved));
  EXPECT_TRUE(handler->Calls().empty());
}

// One load is one restart: hosts restore a single-object plug-in through setState, then
// tell "the controller" through setComponentState with the same bytes. The host hears it
// only after its call has returned, here at the editor's next tick (this handler offers no
// run loop of its own); the test host ends the process if anything reaches the handler
// from inside the load.
TEST_F(EditFixture, AStateLoadGivesOneRestartWithTheParameterValuesFlag) {
  ASSERT_TRUE(plug->SetParamNormalized(probe::kGain, 0.6));
  const std::vector<uint8_t> a = plug->GetState();
  ASSERT_TRUE(plug->SetParamNormalized(probe::kGain, 0.2));
  const std::vector<uint8_t> b = plug->GetState();
  ASSERT_TRUE(plug->SetParamNormalized(probe::kGain, 0.9));
  std::vector<uint8_t> bad = a;
  bad[0] = 'X';
  enum Via { kComp, kCtrl };
  struct Step {
    Via via;
    const std::vector<uint8_t>* bytes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int restarts;
    double gain;
  };
  const Case cases[] = {
      {"component, then controller", {{kComp, &a}, {kCtrl, &a}}, 1, 0.6},
      {"controller, then component", {{kCtrl, &a}, {kComp, &a}}, 1, 0.6},
      {"component only", {{kComp, &a}}, 1, 0.6},
      {"controller only", {{kCtrl, &a}}, 1, 0.6},
      {"two loads of one state", {{kComp, &a}, {kCtrl, &a}, {kComp, &a}, {kCtrl, &a}}, 2, 0.6},
      {"the same interface twice", {{kComp, &a}, {kComp, &a}}, 2, 0.6},
      {"different states", {{kComp, &a}, {kCtrl, &b}}, 2, 0.2},
      {"a refused state", {{kComp, &bad}, {kCtrl, &bad}}, 0, 0.9},
  };
  Listen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(plug->SetParamNormalized(probe::kGain, 0.9));
    // Whatever pairing the previous case left is ended by a load through a third state.
    std::vector<uint8_t> reset = plug->GetState();
    ASSERT_TRUE(plug->SetState(reset));
    loop->FireAllTimers();
    handler->ClearCalls();
    for (const Step& s : c.steps) {
      const size_t before = handler->Calls().size();
      const bool ok =
          s.via == kComp ? plug->SetState(*s.bytes) : plug->SetControllerComponentState(*s.bytes);
      EXPECT_EQ(ok, s.bytes != &bad);
      EXPECT_EQ(handler->Calls().size(), before) << "the host heard of the load inside it";
      loop->FireAllTimers();
    }
    EXPECT_EQ(handler->Calls(),
              std::vector<Call>(size_t(c.restarts), Call{'r', 0, double(kParamValuesChanged)}));
    EXPECT_DOUBLE_EQ(plug->GetParamNormalized(probe::kGain), c.gain);
  }
}

// Where the host's component handler offers a run loop (Ardour's does), the notice of a load
// comes from a timer of ours on it once the load has returned, with no editor open. The timer
// is there only while something waits: it goes at the end of the host's next call, never from
// inside its own callback. Without such a run loop and without an editor the host hears
// nothing (it made the load itself) until an editor ticks.
TEST(HeldHostCalls, ALoadIsToldThroughTheHandlersRunLoopOrNotAtAll) {
  auto m = LoadProbe();
  ASSERT_TRUE(m);
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p);
  Ref<vst3host::RunLoop> loop = vst3host::RunLoop::Make();
  Ref<vst3host::ComponentHandler> handler = vst3host::ComponentHandler::Make(loop.get());
  ASSERT_EQ(p->Controller()->setComponentHandler(handler.get()), kResultOk);
  using Call = vst3host::ComponentHandler::Call;
  const std::vector<Call> one = {{'r', 0, double(kParamValuesChanged)}};

  ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.3));
  const std::vector<uint8_t> state = p->GetState();
  EXPECT_EQ(loop->TimerCount(), 0u) << "no timer while nothing waits";
  ASSERT_TRUE(p->SetState(state));
  ASSERT_TRUE(p->SetControllerComponentState(state));
  EXPECT_TRUE(handler->Calls().empty());
  EXPECT_EQ(loop->TimerCount(), 1u);
  loop->FireAllTimers();
  EXPECT_EQ(handler->Calls(), one);
  loop->FireAllTimers();
  EXPECT_EQ(handler->Calls(), one) << "told once";
  EXPECT_EQ(loop->TimerCount(), 1u) << "not unregistered from inside its own callback";
  // The host's next call of its own ends the idle timer.
  ASSERT_TRUE(p->Setup(48000, 256));
  EXPECT_EQ(loop->TimerCount(), 0u);
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);

  // A handler without a run loop, and no editor: nothing reaches the host, and no timer is
  // left behind.
  Ref<vst3host::ComponentHandler> plain = vst3host::ComponentHandler::Make();
  ASSERT_EQ(p->Controller()->setComponentHandler(plain.get()), kResultOk);
  ASSERT_TRUE(p->SetState(state));
  loop->FireAllTimers();
  EXPECT_TRUE(plain->Calls().empty());
  EXPECT_EQ(loop->TimerCount(), 0u);
  ASSERT_EQ(p->Controller()->setComponentHandler(nullptr), kResultOk);
}

// ---- State
// -------------------------------------------------------------------------------------------

TEST(State, ChunkFollowedByTheBypassWord) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  std::vector<uint8_t> s = p->GetState();
  ASSERT_EQ(s.size(), kStateSize);
  EXPECT_EQ(0, std::memcmp(s.data(), "PRB1", 4));
  EXPECT_EQ(BypassWordOf(s), 0u);
  ASSERT_TRUE(p->SetParamNormalized(kBypassId, 1.0));
  s = p->GetState();
  const uint8_t one[4] = {1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(s.data() + kBypassAt, one, 4));
}

TEST(State, RestoresThroughSetStateAndSetComponentState) {
  auto m = LoadProbe();
  auto src = MakeProbe(*m);
  ASSERT_TRUE(src->SetParamNormalized(probe::kGain, 0.6));
  ASSERT_TRUE(src->SetParamNormalized(probe::kMode, 1.0));
  ASSERT_TRUE(src->SetParamNormalized(kBypassId, 1.0));
  const std::vector<uint8_t> saved = src->GetState();

  for (bool viaController : {false, true}) {
    auto dst = MakeProbe(*m);
    // Hosts that hand the stream over in small pieces must restore the same.
    auto stream = MemoryStream::Make(saved);
    stream->SetMaxReadChunk(7);
    const tresult r = viaController ? dst->Controller()->setComponentState(stream.get())
                                    : dst->Component()->setState(stream.get());
    ASSERT_EQ(r, kResultOk) << viaController;
    EXPECT_GT(stream->ReadCalls(), 1);
    EXPECT_DOUBLE_EQ(dst->GetParamNormalized(probe::kGain), 0.6);
    EXPECT_DOUBLE_EQ(dst->GetParamNormalized(probe::kMode), 1.0);
    EXPECT_EQ(dst->GetParamNormalized(kBypassId), 1.0);
    // Restoring notifies every parameter once.
    probe::Diag d = DiagOf(*dst);
    for (int i = 0; i < probe::kNumParams; ++i) EXPECT_EQ(d.paramChanges[i], 1) << i;
  }
}

TEST(State, BadAndForeignStreams) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.4));
  ASSERT_TRUE(p->SetParamNormalized(kBypassId, 1.0));
  std::vector<uint8_t> good = p->GetState();

  // Without the bypass word a state means "not bypassed".
  std::vector<uint8_t> noWord(good.begin(), good.end() - 4);
  EXPECT_TRUE(p->SetState(noWord));
  EXPECT_EQ(p->GetParamNormalized(kBypassId), 0.0);
  EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.4);

  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'X';
  std::vector<uint8_t> tooBig((1 << 20) + 1, 0);
  std::memcpy(tooBig.data(), good.data(), good.size());
  const std::pair<const char*, std::vector<uint8_t>> rejected[] = {
      {"empty", {}}, {"wrong magic", wrongMagic}, {"over 1 MiB", tooBig}};
  for (const auto& [what, bytes] : rejected) {
    EXPECT_FALSE(p->SetState(bytes)) << what;
    EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.4) << what;
  }
  EXPECT_EQ(p->Component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(p->Component()->getState(nullptr), kInvalidArgument);
}

TEST(State, ControllerStateIsEmptyAndIgnored) {
  auto m = LoadProbe();
  auto p = MakeProbe(*m);
  auto out = MemoryStream::Make();
  ASSERT_EQ(p->Controller()->getState(out.get()), kResultOk);
  EXPECT_TRUE(out->Bytes().empty());
  ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.9));
  auto in = MemoryStream::Make(p->GetState());
  ASSERT_TRUE(p->SetParamNormalized(probe::kGain, 0.1));
  ASSERT_EQ(p->Controller()->setState(in.get()), kResultOk);
  EXPECT_DOUBLE_EQ(p->GetParamNormalized(probe::kGain), 0.1);
}

}  // namespace
