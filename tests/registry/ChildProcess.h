/*
 * Forks a child that runs a callable and lets parent and child exchange newline-terminated text
 * over two one-way pipes. Each side holds its two pipe ends in a LineChannel, which buffers
 * incoming bytes until a newline completes a line. The parent talks to the child through Send and
 * Receive, then collects its exit status with Wait; the destructor kills and reaps a child nobody
 * waited for.
 */
#pragma once
// A forked child process that the test talks to line by line over two pipes. Cross-process
// behaviour of the registry is only believable when a second real process takes part.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Copies share the same descriptor numbers and no destructor closes them, so at most one copy may
// call Close.
class LineChannel {
 public:
  LineChannel() = default;
  LineChannel(int readFd, int writeFd) : mRead(readFd), mWrite(writeFd) {}

  bool Send(const std::string& line) const {
    const std::string msg = line + "\n";
    size_t done = 0;
    while (done < msg.size()) {
      const ssize_t n = ::write(mWrite, msg.data() + done, msg.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // One line without its newline; "" when nothing arrives in time or the other side closed.
  std::string Receive(int timeoutMs = 10000) {
    // The deadline is fixed once, so interrupted polls and partial lines use up the same budget
    // instead of restarting it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = mBuffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = mBuffer.substr(0, nl);
        // Only the first line is taken: if one read delivers two lines, the next call finds the
        // second in the buffer without polling.
        mBuffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{mRead, POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return {};
      char chunk[256];
      const ssize_t n = ::read(mRead, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      mBuffer.append(chunk, static_cast<size_t>(n));
    }
  }

  void Close() {
    if (mRead >= 0) ::close(mRead);
    if (mWrite >= 0) ::close(mWrite);
    mRead = mWrite = -1;
  }

 private:
  int mRead = -1;
  int mWrite = -1;
  std::string mBuffer;
};

class ChildProcess {
 public:
  // `body` runs in the child and its result becomes the child's exit code.
  explicit ChildProcess(const std::function<int(LineChannel&)>& body) {
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(toParent) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      return;
    }
    mPid = ::fork();
    // The child drops the parent's ends; if it kept the write end of its own input pipe, it would
    // never see end of file after the parent is gone.
    if (mPid == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      LineChannel link(toChild[0], toParent[1]);
      int rc = 98;
      // An exception must not unwind into the forked copy of the test runner, so it becomes exit
      // code 99; _exit then skips the inherited atexit handlers and static destructors.
      try {
        rc = body(link);
      } catch (...) {
        rc = 99;
      }
      ::_exit(rc);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    if (mPid < 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      return;
    }
    mLink = LineChannel(toParent[0], toChild[1]);
  }

  ~ChildProcess() {
    if (mPid > 0 && !mReaped) {
      ::kill(mPid, SIGKILL);
      Wait();
    }
    mLink.Close();
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return mPid > 0; }
  pid_t Pid() const { return mPid; }
  bool Send(const std::string& line) { return mLink.Send(line); }
  std::string Receive(int timeoutMs = 10000) { return mLink.Receive(timeoutMs); }
  void Kill(int sig) {
    // After reaping, the system may give the pid to an unrelated process, which must not get the
    // signal.
    if (mPid > 0 && !mReaped) ::kill(mPid, sig);
  }

  // Exit code, or 128 + signal number when a signal ended the child.
  int Wait() {
    if (mPid <= 0) return -1;
    if (mReaped) return mStatus;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(mPid, &status, 0);
    } while (r < 0 && errno == EINTR);
    mReaped = true;
    mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return mStatus;
  }

 private:
  pid_t mPid = -1;
  bool mReaped = false;
  int mStatus = -1;
  LineChannel mLink;
};
