#pragma once
// Runs a program (a DAW, its plug-in scanner) so that a hang fails the test and names what
// hung instead of stopping the suite. The program reports its steps on its output as lines
//   @@step <what starts now>
//   @@value <key>=<value>
// Each step gets the same budget; a step that overruns it gets the program's whole process
// group killed, and the run names that step.
#include <map>
#include <string>
#include <vector>

namespace ondrel_daw {

struct WatchedRun {
  int status = -1;  // the exit code, or 128 + the signal that ended it
  bool timedOut = false;
  int budgetSeconds = 0;
  std::string step;  // the step that was running when the program ended or was killed
  std::vector<std::string> steps;
  std::map<std::string, std::string> values;
  std::string output;  // stdout and stderr as they came

  bool Ok() const { return !timedOut && status == 0; }
  // "load_preset on the Receiver timed out after 60 s", or the step that failed, followed by
  // the end of the output.
  std::string Describe() const;
};

// argv[0] is an absolute path; env is the whole environment ("NAME=value"). `firstStep`
// names what runs before the program's first @@step line.
WatchedRun RunWatched(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& firstStep, int stepBudgetSeconds);

}  // namespace ondrel_daw
