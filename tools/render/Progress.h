#pragma once
// A one-line progress bar on stderr. It appears only on a terminal and only for renders
// that turn out to take longer than about a second, so short renders and pipes stay clean.
#include <chrono>
#include <cstddef>
#include <string>

namespace render {

class Progress {
 public:
  // `enabled` false makes every call a no-op (not a terminal, or --quiet).
  Progress(std::string label, size_t total, bool enabled);
  ~Progress();  // clears the line if it was drawn
  void Update(size_t done);
  void Finish();

  static bool StderrIsTerminal();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(size_t done, double rate, double elapsed);

  std::string mLabel;
  size_t mTotal;
  bool mEnabled;
  bool mShown = false;
  bool mStarted = false;
  size_t mStartDone = 0;  // progress at the first update: the rate is measured from there
  Clock::time_point mStart;
  Clock::time_point mLastDraw;
};

}  // namespace render
