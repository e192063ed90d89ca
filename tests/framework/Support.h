#pragma once
// Shared by the framework tests: loading the probe bundle and reading the record the
// probe keeps of the framework's calls (it travels in the probe's state).
#include "probe/ProbeDiag.h"
#include "tools/vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fwtest {

inline constexpr size_t kParamsAt = 4;
inline constexpr size_t kDiagAt = kParamsAt + 8 * probe::kNumParams;
inline constexpr size_t kBypassAt = kDiagAt + sizeof(probe::Diag);
inline constexpr size_t kStateSize = kBypassAt + 4;
inline constexpr Steinberg::Vst::ParamID kBypassId = 0x42797073;

inline std::unique_ptr<vst3host::Module> LoadProbe() {
  std::string err;
  auto m = vst3host::Module::Load(FW_PROBE_BUNDLE_DIR, &err);
  EXPECT_TRUE(m) << err;
  return m;
}

inline std::unique_ptr<vst3host::Plugin> MakeProbe(vst3host::Module& m) {
  std::string err;
  auto p = vst3host::Plugin::Create(m, &err);
  EXPECT_TRUE(p) << err;
  return p;
}

inline probe::Diag DiagOf(vst3host::Plugin& p) {
  probe::Diag d{};
  const std::vector<uint8_t> s = p.GetState();
  EXPECT_EQ(s.size(), kStateSize);
  if (s.size() == kStateSize) std::memcpy(&d, s.data() + kDiagAt, sizeof d);
  return d;
}

inline uint32_t BypassWordOf(const std::vector<uint8_t>& s) {
  if (s.size() < 4) return 0xDEADBEEF;
  const uint8_t* p = s.data() + s.size() - 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sets an environment knob of the probe for the lifetime of this object.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : mName(name) { setenv(name, "1", 1); }
  ~ScopedEnv() { unsetenv(mName); }

 private:
  const char* mName;
};

}  // namespace fwtest
