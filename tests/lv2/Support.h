#pragma once
// Shared helpers of the LV2 tests: the bundle from the build tree in a lilv world, a folder
// that puts only that bundle on LV2_PATH for the command-line tools, running those tools,
// and the port layout by symbol.
#include "tests/lv2/Lv2Host.h"
#include "tests/plugin/Support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel_test {

inline std::unique_ptr<lv2host::World> LoadLv2World() {
  std::string err;
  auto world = lv2host::World::Load(ONDREL_LV2_BUNDLE_DIR, &err);
  EXPECT_TRUE(world) << err;
  return world;
}

// A test with the bundle loaded in a fresh lilv world, on a registry segment of its own
// that is gone before and after it.
class Lv2WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    mWorld = LoadLv2World();
    ASSERT_TRUE(mWorld);
  }
  void TearDown() override {
    mWorld.reset();
    RemoveSegment();
  }
  std::unique_ptr<lv2host::World> mWorld;
};

inline std::unique_ptr<lv2host::Instance> MakeLv2(lv2host::World& world,
                                                  const lv2host::Setup& setup = {}) {
  std::string err;
  auto inst = lv2host::Instance::Create(world, setup, &err);
  EXPECT_TRUE(inst) << err;
  return inst;
}

// The parameter ports by the symbols the Turtle gives them.
struct Lv2Ports {
  explicit Lv2Ports(const lv2host::Instance& i)
      : sensitivity(i.PortOf("sensitivity")),
        attack(i.PortOf("attack")),
        release(i.PortOf("release")),
        mix(i.PortOf("mix")),
        role(i.PortOf("role")),
        enabled(i.PortOf("enabled")) {}
  uint32_t sensitivity, attack, release, mix, role, enabled;
};

// A scratch folder holding a link to the built bundle and nothing else: LV2_PATH for the
// command-line tools, so they find this bundle and not one installed for the user.
class Lv2PathDir {
 public:
  Lv2PathDir() {
    char dir[] = "/tmp/ondrel-lv2-path-XXXXXX";
    if (!mkdtemp(dir)) return;
    mDir = dir;
    if (symlink(ONDREL_LV2_BUNDLE_DIR, (mDir + "/Ondrel.lv2").c_str()) != 0) mDir.clear();
  }
  ~Lv2PathDir() {
    if (mDir.empty()) return;
    unlink((mDir + "/Ondrel.lv2").c_str());
    rmdir(mDir.c_str());
  }
  Lv2PathDir(const Lv2PathDir&) = delete;
  Lv2PathDir& operator=(const Lv2PathDir&) = delete;
  // The LV2_PATH value: the bundle, then the LV2 schemas (for class and unit names).
  std::string Lv2Path() const { return mDir + ":/usr/lib/lv2"; }
  bool ok() const { return !mDir.empty(); }

 private:
  std::string mDir;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects what it printed.
inline CommandResult RunCommand(const std::string& cmd) {
  CommandResult r;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, got);
  const int status = pclose(f);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace ondrel_test
