#include "tools/render/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace render {

Progress::Progress(std::string label, size_t total, bool enabled)
    : mLabel(std::move(label)),
      mTotal(total),
      mEnabled(enabled && total > 0),
      mStart(Clock::now()),
      mLastDraw(mStart) {}

Progress::~Progress() { Finish(); }

bool Progress::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::Update(size_t done) {
  if (!mEnabled) return;
  const auto now = Clock::now();
  if (!mStarted) {
    // Loading the plug-in comes before the first block; timing the render from its own
    // first update keeps the estimate honest from the start.
    mStarted = true;
    mStartDone = done;
    mStart = mLastDraw = now;
    return;
  }
  const double elapsed = std::chrono::duration<double>(now - mStart).count();
  if (elapsed <= 0.0 || done <= mStartDone) return;
  const double rate = static_cast<double>(done - mStartDone) / elapsed;  // frames per second
  if (!mShown) {
    // Show the bar only once the whole render clearly takes longer than about a second.
    if (elapsed < 0.25 || static_cast<double>(mTotal) / rate < 1.0) return;
    mShown = true;
  } else if (std::chrono::duration<double>(now - mLastDraw).count() < 0.1) {
    return;
  }
  mLastDraw = now;
  Draw(done, rate, elapsed);
}

void Progress::Draw(size_t done, double rate, double) {
  constexpr int kWidth = 30;
  const double frac = mTotal ? static_cast<double>(done) / static_cast<double>(mTotal) : 1.0;
  const int filled = static_cast<int>(frac * kWidth + 0.5);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = '\0';
  const double eta = static_cast<double>(mTotal - std::min(done, mTotal)) / rate;
  std::fprintf(stderr, "\r%s [%s] %3d%%  %.0f s left\033[K", mLabel.c_str(), bar,
               static_cast<int>(frac * 100.0 + 0.5), std::ceil(eta));
  std::fflush(stderr);
}

void Progress::Finish() {
  if (mShown) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    mShown = false;
  }
  mEnabled = false;
}

}  // namespace render
