#include "WatchedProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel_daw {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStepTag = "@@step ";
constexpr const char* kValueTag = "@@value ";

void TakeLine(const std::string& line, WatchedRun& run, Clock::time_point& stepStart) {
  if (line.rfind(kStepTag, 0) == 0) {
    run.step = line.substr(std::strlen(kStepTag));
    run.steps.push_back(run.step);
    stepStart = Clock::now();
  } else if (line.rfind(kValueTag, 0) == 0) {
    const std::string kv = line.substr(std::strlen(kValueTag));
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) run.values[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
}

int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

WatchedRun RunWatched(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& firstStep, int stepBudgetSeconds) {
  WatchedRun run;
  run.budgetSeconds = stepBudgetSeconds;
  run.step = firstStep;

  // Everything the child needs is built before the fork.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out[2];
  if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) {
    run.output = "could not start: no program or no pipe";
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    run.output = "could not fork";
    return run;
  }
  if (pid == 0) {
    // A group of its own: a timeout kills the program and whatever it started.
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);

  Clock::time_point stepStart = Clock::now();
  Clock::time_point exitedAt;
  std::string pending;
  bool exited = false, eof = false;
  int wstatus = 0;
  char buf[8192];
  // After the program has ended, what is still in the pipe is read; a descendant that left
  // the group and holds the pipe open is not waited for long.
  while (!eof && !(exited && Clock::now() - exitedAt > std::chrono::seconds(5))) {
    pollfd p{out[0], POLLIN, 0};
    ::poll(&p, 1, exited ? 50 : 200);
    for (;;) {
      const ssize_t got = ::read(out[0], buf, sizeof buf);
      if (got > 0) {
        run.output.append(buf, static_cast<size_t>(got));
        pending.append(buf, static_cast<size_t>(got));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          TakeLine(pending.substr(0, nl), run, stepStart);
          pending.erase(0, nl + 1);
        }
        continue;
      }
      if (got == 0) eof = true;
      break;
    }
    if (!exited && ::waitpid(pid, &wstatus, WNOHANG) == pid) {
      exited = true;
      exitedAt = Clock::now();
      // Anything it left behind goes with it; their end of the pipe closes, so reading ends.
      ::kill(-pid, SIGKILL);
      continue;
    }
    if (!exited && Clock::now() - stepStart > std::chrono::seconds(stepBudgetSeconds)) {
      run.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      exited = true;
      exitedAt = Clock::now();
    }
  }
  ::close(out[0]);
  if (!exited) ::waitpid(pid, &wstatus, 0);
  run.status = StatusOf(wstatus);
  return run;
}

std::string WatchedRun::Describe() const {
  std::ostringstream s;
  if (timedOut) s << step << " timed out after " << budgetSeconds << " s";
  else if (status != 0) s << step << " failed (exit status " << status << ")";
  else s << "the run ended normally after " << step;
  // The end of the output, without the lines Ardour prints for every MIDI port it makes.
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find("new MIDI buffer") == std::string::npos && !line.empty()) lines.push_back(line);
  const size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
  s << "\n--- last lines of its output ---\n";
  for (size_t i = from; i < lines.size(); ++i) s << lines[i] << "\n";
  return s.str();
}

}  // namespace ondrel_daw
