/*
 * Writes an output file through a hidden temporary one beside the destination. Open creates it,
 * the caller fills it through the descriptor, and Commit syncs it, sets its mode and renames it
 * over the destination; a failed sync or rename, or destruction before Commit, ends in Discard,
 * which unlinks it. A non-empty mTempPath marks a file as open, and mFdReleased tells whether the
 * descriptor is still closed here. CaptureUmask has to run before Commit for the mode to follow
 * the user's umask.
 */
#include "tools/render/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace render {
namespace {

mode_t gUmask = 022;

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The umask can only be read by setting it, so a value is set for a moment and the old one put
// back.
void CaptureUmask() {
  gUmask = umask(022);
  umask(gUmask);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool MakeDirs(const std::string& dir, std::string& err) {
  if (dir.empty()) return true;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash, so "/a/b" yields "/a" and then "/a/b"; at the
    // last part find returns npos, substr takes the whole string and the loop ends.
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      err = "cannot create directory '" + partial + "': " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST above also covers a plain file of that name, so the full path is checked to be a
  // directory.
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = "'" + dir + "' is not a directory";
    return false;
  }
  return true;
}

SafeFile::~SafeFile() { Discard(); }

bool SafeFile::Open(const std::string& path, std::string& err) {
  Discard();
  mPath = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    err = "cannot write '" + path + "': it is a directory";
    return false;
  }
  // mkstemp picks a fresh name with O_EXCL, so nothing that already exists (a planted
  // symlink included) is ever opened or followed.
  std::string tmpl = DirName(path) + "/." + BaseName(path) + ".tmp-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    err = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  mFd = fd;
  mFdReleased = false;
  mTempPath.assign(buf.data());
  return true;
}

int SafeFile::ReleaseFd() {
  mFdReleased = true;
  return mFd;
}

bool SafeFile::Flush(std::string& err) {
  if (mTempPath.empty()) {
    err = "internal: no file open";
    return false;
  }
  const bool reopen = mFdReleased;
  const int fd = reopen ? open(mTempPath.c_str(), O_RDONLY | O_CLOEXEC) : mFd;
  if (fd < 0) return true;  // Commit finds out what became of the file and says so
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  // close may change errno, so the reason is saved first.
  const int why = errno;
  if (reopen) close(fd);
  if (!flushed) {
    err = "cannot write '" + mPath + "': " + std::strerror(why);
    return false;
  }
  return true;
}

bool SafeFile::Commit(std::string& err) {
  if (mTempPath.empty()) {
    err = "internal: no file open";
    return false;
  }
  // The library that was handed the descriptor has closed it; reopen to flush to disk.
  int fd = mFd;
  bool ownFd = !mFdReleased;
  if (!ownFd) {
    fd = open(mTempPath.c_str(), O_RDONLY | O_CLOEXEC);
    ownFd = fd >= 0;
  }
  if (fd >= 0) {
    // mkstemp makes 0600; the result should look like any file the user creates.
    fchmod(fd, 0666 & ~gUmask);
    if (fsync(fd) != 0 && errno != EINVAL) {
      err = "cannot write '" + mPath + "': " + std::strerror(errno);
      if (ownFd) close(fd);
      // The descriptor was closed just above in this case; clearing mFd keeps Discard from closing
      // the same number again.
      if (!mFdReleased) mFd = -1;
      Discard();
      return false;
    }
    if (ownFd) close(fd);
  }
  mFd = -1;
  mFdReleased = false;
  if (rename(mTempPath.c_str(), mPath.c_str()) != 0) {
    err = "cannot write '" + mPath + "': " + std::strerror(errno);
    Discard();
    return false;
  }
  mTempPath.clear();
  return true;
}

void SafeFile::Discard() {
  if (mFd >= 0 && !mFdReleased) close(mFd);
  mFd = -1;
  mFdReleased = false;
  if (!mTempPath.empty()) {
    unlink(mTempPath.c_str());
    mTempPath.clear();
  }
}

}  // namespace render
