#pragma once
// Output files appear whole or not at all: each is written to a private temporary file in
// the destination's own directory (so the final rename stays on one file system and is
// atomic) and renamed over the destination only once it is complete.
#include <string>

namespace render {

class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();  // removes the temporary file unless it was committed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Creates the temporary file next to `path`. The path is used as given: it never passes
  // through a shell, and an existing destination is only replaced at Commit.
  bool Open(const std::string& path, std::string& err);
  // The temporary file's descriptor; ownership stays here unless Release()d.
  int Fd() const { return mFd; }
  // Hands the descriptor to a library that closes it itself.
  int ReleaseFd();
  // Flushes what has been written to disk, the file staying under its temporary name.
  // Safe to run on another thread than the other files' (each has its own descriptor).
  bool Flush(std::string& err);
  // Flushes to disk, gives the file the permissions a newly created file would get and
  // renames it into place.
  bool Commit(std::string& err);
  // Removes the temporary file (also done by the destructor).
  void Discard();

  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
  std::string mTempPath;
  int mFd = -1;
  bool mFdReleased = false;
};

// Writes all bytes, retrying short writes and EINTR.
bool WriteAll(int fd, const void* data, size_t size);

// Creates a directory and its missing parents (mode 0777 before the umask).
bool MakeDirs(const std::string& dir, std::string& err);

// The process umask, read once at start-up before any thread exists.
void CaptureUmask();

}  // namespace render
