#pragma once
// Shared helpers of the plug-in and engine tests: loading the built bundle, reading and
// writing the test's registry segment, building state chunks by hand, and driving child
// processes that host their own instances.
#include "registry/OndrelSHM.h"
#include "registry/Registry.h"
#include "tools/vst3host/Vst3Host.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel_test {

inline std::unique_ptr<vst3host::Module> LoadBundle() {
  std::string err;
  auto module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
  EXPECT_TRUE(module) << err;
  return module;
}

inline std::unique_ptr<vst3host::Plugin> MakePlugin(vst3host::Module& module,
                                                    double sampleRate = 48000, int maxBlock = 4096,
                                                    bool use64 = false) {
  std::string err;
  auto plugin = vst3host::Plugin::Create(module, &err);
  EXPECT_TRUE(plugin) << err;
  if (plugin) {
    EXPECT_TRUE(plugin->Setup(sampleRate, maxBlock, use64));
  }
  return plugin;
}

// Every test executable has its own segment (the suffix from ONDREL_REGISTRY_SUFFIX);
// starting from none keeps a crashed earlier run from leaking slots into this one.
inline void RemoveSegment() {
  boost::interprocess::shared_memory_object::remove(ondrel::OndrelSHM::SegmentName());
}

// The test's own read-write mapping of the registry segment, as another process sees it.
class Segment {
 public:
  Segment() {
    namespace bip = boost::interprocess;
    try {
      bip::shared_memory_object obj(bip::open_only, ondrel::OndrelSHM::SegmentName(),
                                    bip::read_write);
      mRegion = bip::mapped_region(obj, bip::read_write);
      if (mRegion.get_size() >= sizeof(ondrel::Registry))
        mReg = static_cast<ondrel::Registry*>(mRegion.get_address());
    } catch (...) {
      mReg = nullptr;
    }
  }
  ondrel::Registry* reg() const { return mReg; }
  explicit operator bool() const { return mReg != nullptr; }

  // Holds the registry lock for its lifetime (generous budget: tests may wait).
  class Lock {
   public:
    explicit Lock(ondrel::Registry* reg) : mLock(reg, ondrel::LockBudget{400, 5}) {}
    bool held() const { return mLock.Held(); }

   private:
    ondrel::RegistryLock mLock;
  };

  // Index of the first active slot with that name, or -1.
  int FindActive(const char* name) const {
    if (!mReg) return -1;
    Lock lock(mReg);
    if (!lock.held()) return -1;
    for (int k = 0; k < ondrel::kRegistrySlots; ++k) {
      const ondrel::InstanceSlot& s = mReg->slots[k];
      if (s.active && std::strncmp(s.name, name, ondrel::kNameSize) == 0) return k;
    }
    return -1;
  }

  // A copy of slot k taken under the lock.
  std::unique_ptr<ondrel::InstanceSlot> Copy(int k) const {
    auto out = std::make_unique<ondrel::InstanceSlot>();
    Lock lock(mReg);
    if (!lock.held()) return nullptr;
    std::memcpy(out.get(), &mReg->slots[k], sizeof(ondrel::InstanceSlot));
    return out;
  }

  std::vector<std::string> ActiveNames() const {
    std::vector<std::string> names;
    Lock lock(mReg);
    for (int k = 0; k < ondrel::kRegistrySlots; ++k)
      if (mReg->slots[k].active)
        names.emplace_back(mReg->slots[k].name, strnlen(mReg->slots[k].name, ondrel::kNameSize));
    return names;
  }

 private:
  boost::interprocess::mapped_region mRegion;
  ondrel::Registry* mReg = nullptr;
};

// ---- State chunks built by hand --------------------------------------------------------

struct ChunkFields {
  std::string name;  // stored as 64 bytes (zero-padded, truncated to 64 raw)
  std::string peer;
  int32_t width = 720;
  int32_t height = 320;
  std::vector<double> params = {0.5, 5.0, 80.0, 0.0, 2.0};
};

inline void PutRaw(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
inline void PutName(std::vector<uint8_t>& out, const std::string& s) {
  uint8_t buf[64] = {};
  std::memcpy(buf, s.data(), std::min<size_t>(s.size(), 64));
  PutRaw(out, buf, 64);
}

inline std::vector<uint8_t> CurrentChunk(const ChunkFields& f) {
  std::vector<uint8_t> out = {0x47, 0x50, 0x44, 0x4F};
  const uint32_t version = 1;
  PutRaw(out, &version, 4);
  PutName(out, f.name);
  PutName(out, f.peer);
  PutRaw(out, &f.width, 4);
  PutRaw(out, &f.height, 4);
  for (double v : f.params) PutRaw(out, &v, 8);
  return out;
}

inline std::vector<uint8_t> OlderChunk(const ChunkFields& f, bool withSize) {
  std::vector<uint8_t> out;
  PutName(out, f.name);
  PutName(out, f.peer);
  for (double v : f.params) PutRaw(out, &v, 8);
  if (withSize) {
    PutRaw(out, &f.width, 4);
    PutRaw(out, &f.height, 4);
  }
  return out;
}

// What the host stores: the plug-in's chunk followed by the framework's bypass word.
inline std::vector<uint8_t> WithBypass(std::vector<uint8_t> chunk) {
  const int32_t bypass = 0;
  PutRaw(chunk, &bypass, 4);
  return chunk;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(d[b >> 4]);
    s.push_back(d[b & 15]);
  }
  if (s.empty()) s = "-";
  return s;
}
inline std::vector<uint8_t> FromHex(const std::string& s) {
  std::vector<uint8_t> out;
  if (s == "-") return out;
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(v(s[i]) * 16 + v(s[i + 1])));
  return out;
}

// The plain value that a normalized parameter value stands for, by the parameter table.
inline double ReadParamPlain(vst3host::Plugin& p, uint32_t id) {
  return p.Controller()->normalizedParamToPlain(id, p.GetParamNormalized(id));
}

// ---- Child processes -------------------------------------------------------------------

// A child process running a program with a line protocol on its stdin and stdout.
class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& args = {}) {
    // Close-on-exec, so that a later child does not inherit this one's pipe ends (which
    // would keep its stdin open after Finish).
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(path.c_str()));
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    mIn = toChild[1];
    mOut = fromChild[0];
  }
  ~Child() {
    if (mIn >= 0) close(mIn);
    if (mOut >= 0) close(mOut);
    if (mPid > 0) {
      int status = 0;
      // Closing stdin asks the driver to finish; a stuck one is ended after a while.
      for (int i = 0; i < 200; ++i) {
        if (waitpid(mPid, &status, WNOHANG) == mPid) return;
        usleep(10000);
      }
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool ok() const { return mPid > 0; }
  pid_t pid() const { return mPid; }

  // Sends one command and returns its one-line answer (empty on timeout or exit).
  std::string Ask(const std::string& line, int timeoutMs = 20000) {
    const std::string msg = line + "\n";
    if (write(mIn, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return {};
    return ReadLine(timeoutMs);
  }

  // Waits for the child to exit and returns its exit status (-1 if it did not).
  int Finish(int timeoutMs = 10000) {
    if (mIn >= 0) {
      close(mIn);
      mIn = -1;
    }
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  std::string ReadLine(int timeoutMs) {
    std::string line;
    for (;;) {
      const size_t nl = mBuf.find('\n');
      if (nl != std::string::npos) {
        line = mBuf.substr(0, nl);
        mBuf.erase(0, nl + 1);
        return line;
      }
      pollfd pfd{mOut, POLLIN, 0};
      if (poll(&pfd, 1, timeoutMs) <= 0) return {};
      char buf[65536];
      const ssize_t got = read(mOut, buf, sizeof buf);
      if (got <= 0) return {};
      mBuf.append(buf, static_cast<size_t>(got));
    }
  }

  pid_t mPid = -1;
  int mIn = -1;
  int mOut = -1;
  std::string mBuf;
};

// A registry client standing in for a live Sender named `name`, its slot showing an onset of
// `diff` that a Receiver following it reads every block.
inline bool OpenSendingPeer(ondrel::OndrelSHM& peer, const char* name, float diff) {
  ondrel::SlotInit init;
  init.name = name;
  if (!peer.Open(init) || !ondrel::LockRegistry(peer.GetRegistry(), 100, 1)) return false;
  peer.OwnSlot()->envDiff = diff;
  ondrel::UnlockRegistry(peer.GetRegistry());
  return true;
}

// A test with the built bundle loaded, on a registry segment of its own that is gone before
// and after it.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    mModule = LoadBundle();
    ASSERT_TRUE(mModule);
  }
  void TearDown() override { RemoveSegment(); }
  std::unique_ptr<vst3host::Module> mModule;
};

}  // namespace ondrel_test
