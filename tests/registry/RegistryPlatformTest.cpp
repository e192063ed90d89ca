// The registry's rules for what differs between the systems we ship on: shared-memory
// names of at most 31 characters on macOS (the library adds a '/'), an object that can be
// sized only once, and sizes the system reports rounded up to whole pages.
#include "SegmentTestSupport.h"

#include "registry/SegmentFile.h"

#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ondrel;

using registry_detail::FitObjectName;
using registry_detail::IsRegistrySize;
using registry_detail::kMaxObjectName;

namespace {

class PlatformTest : public SegmentTest {};

size_t PageRoundedRegistrySize() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (kRegistrySize + page - 1) / page * page;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

TEST(SegmentNameRule, NamesThatFitAreKeptLongerOnesGetAShortStableForm) {
  struct Case {
    const char* what;
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {"the product's name", "km_ondrel_registry", true},
      {"exactly at the limit", std::string(30, 'a'), true},
      {"one past the limit", std::string(31, 'a'), false},
      {"a test build's per-test name", "km_ondrel_registry_test_mac_registry_open_test", false},
  };
  for (const Case& c : cases) {
    const std::string fitted = FitObjectName(c.name);
    EXPECT_LE(fitted.size(), kMaxObjectName) << c.what;
    if (c.kept) {
      EXPECT_EQ(fitted, c.name) << c.what;
      continue;
    }
    ASSERT_EQ(fitted.size(), kMaxObjectName) << c.what;
    // Recognisable: the name's own start, then '_' and eight hex digits.
    EXPECT_EQ(fitted.substr(0, 21), c.name.substr(0, 21)) << c.what;
    EXPECT_EQ(fitted[21], '_') << c.what;
    for (size_t i = 22; i < fitted.size(); ++i)
      EXPECT_TRUE(IsHex(fitted[i])) << c.what << " at " << i;
    EXPECT_EQ(FitObjectName(c.name), fitted) << c.what << ": not the same in every call";
  }
  // Names that differ only past the kept start stay apart.
  EXPECT_NE(FitObjectName("km_ondrel_registry_test_mac_registry_open_test"),
            FitObjectName("km_ondrel_registry_test_mac_registry_link_test"));
  EXPECT_NE(FitObjectName(std::string(31, 'a')), FitObjectName(std::string(32, 'a')));
}

// Every test of this build runs against its own segment: all those names must fit the
// limit and none may meet another's, or tests running side by side on a Mac would share
// (and remove) each other's segments.
TEST(SegmentNameRule, EveryTestOfThisBuildGetsItsOwnNameWithinTheLimit) {
  std::ifstream list(ONDREL_BINARY_DIR "/test-names.txt");
  ASSERT_TRUE(list.good()) << "the build writes the list of its tests";
  std::vector<std::string> suffixes;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) suffixes.push_back("_" + line);
  }
  ASSERT_GT(suffixes.size(), 10u);  // the list is the real one, not an empty file
  // The tools and benchmarks that pick a suffix of their own.
  for (const char* s : {"_editor_shot", "_render_bench", "_process_bench"}) suffixes.push_back(s);

  std::set<std::string> seen;
  for (const std::string& suffix : suffixes) {
    const std::string fitted = FitObjectName(std::string(ONDREL_REGISTRY_NAME) + suffix);
    EXPECT_LE(fitted.size(), kMaxObjectName) << suffix;
    EXPECT_TRUE(seen.insert(fitted).second) << suffix << " shares its segment name " << fitted;
  }
  // And this process really uses the fitted form of its own name.
  EXPECT_EQ(std::string(OndrelSHM::SegmentName()),
            FitObjectName(std::string(ONDREL_REGISTRY_NAME) + "_registry_platform_test"));
}

// An object is sized once, by the process that has just created it. An existing object of
// the wrong size is replaced, never resized: macOS refuses a second ftruncate, and
// resizing an object others have mapped would pull memory from under them.
TEST_F(PlatformTest, ExistingObjectOfTheWrongSizeIsNeverResized) {
  const struct {
    const char* what;
    size_t size;
  } cases[] = {
      {"empty", 0},
      {"1000 bytes", 1000},
      {"one byte short", kRegistrySize - 1},
      {"a page beyond the registry's pages",
       PageRoundedRegistrySize() + static_cast<size_t>(::sysconf(_SC_PAGESIZE))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    RawSegment old;
    ASSERT_TRUE(old.Create(c.size));
    const ino_t oldIno = old.Stat().st_ino;
    OndrelSHM a;
    ASSERT_TRUE(a.Open(TestSlot()));
    // The old object, seen through the descriptor we still hold, kept its size.
    EXPECT_EQ(old.Stat().st_size, static_cast<off_t>(c.size));
    const struct stat now = StatSegment();
    EXPECT_NE(now.st_ino, oldIno);
    EXPECT_TRUE(IsRegistrySize(static_cast<uint64_t>(now.st_size)));
  }
}

// Where the system sizes objects in whole pages it reports the registry's size rounded up:
// that object is the registry in use by others, and is joined as it is.
TEST_F(PlatformTest, PageRoundedSizeIsTheRegistrySize) {
  const size_t rounded = PageRoundedRegistrySize();
  EXPECT_TRUE(IsRegistrySize(kRegistrySize));
  EXPECT_TRUE(IsRegistrySize(rounded));
  EXPECT_FALSE(IsRegistrySize(kRegistrySize - 1));
  EXPECT_FALSE(IsRegistrySize(rounded + 1));

  RawSegment live;
  ASSERT_TRUE(live.Create(rounded));
  live.Reg()->version = kRegistryVersion;
  InstanceSlot& marker = live.Reg()->slots[3];
  marker.active = 1;
  marker.id = 0x3333;
  marker.heartbeat = RegistryNow();
  __atomic_store_n(&live.Reg()->magic, kRegistryMagic, __ATOMIC_RELEASE);

  OndrelSHM a;
  ASSERT_TRUE(a.Open(TestSlot()));
  EXPECT_EQ(StatSegment().st_ino, live.Stat().st_ino) << "the registry in use was replaced";
  EXPECT_EQ(live.Stat().st_size, static_cast<off_t>(rounded));
  EXPECT_EQ(a.mSlot, 0);
  EXPECT_EQ(live.Reg()->slots[0].id, a.mId);
  EXPECT_EQ(live.Reg()->slots[3].id, 0x3333u);
}
