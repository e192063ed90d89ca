#pragma once
// A directory of the test's own under $TMPDIR (or /tmp), removed with all it holds when the
// object goes, whether the test passed or not.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ondrel_daw {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (const char* made = ::mkdtemp(tmpl.data())) mPath = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  explicit operator bool() const { return !mPath.empty(); }
  const std::filesystem::path& Path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

}  // namespace ondrel_daw
