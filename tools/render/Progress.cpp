#include "tools/render/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace render {

Progress::Progress(std::string label, size_t total, bool enabled)
    : mLabel(std::move(label)), mTotal(total), mEnabled(enabled && total > 0),
      mStart(Clock::now()), mLastDraw(mStart) {}

Progress::~Progress() { Finish(); }

bool Progress::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::Update(size_t done) {
  if (!mEnabled) return;
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - mStart).count();
  if (!mShown) {
    // Show the bar only once the projected total clearly exceeds a second.
    if (elapsed < 0.25 || done == 0) return;
    const double projected = elapsed * static_cast<double>(mTotal) / static_cast<double>(done);
    if (projected < 1.0) return;
    mShown = true;
  } else if (std::chrono::duration<double>(now - mLastDraw).count() < 0.1) {
    return;
  }
  mLastDraw = now;
  Draw(done, elapsed);
}

void Progress::Draw(size_t done, double elapsed) {
  constexpr int kWidth = 30;
  const double frac = mTotal ? static_cast<double>(done) / static_cast<double>(mTotal) : 1.0;
  const int filled = static_cast<int>(frac * kWidth + 0.5);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = '\0';
  const double eta = frac > 0 ? elapsed * (1.0 - frac) / frac : 0.0;
  std::fprintf(stderr, "\r%s [%s] %3d%%  eta %.0f s\033[K", mLabel.c_str(), bar,
               static_cast<int>(frac * 100.0 + 0.5), eta);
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
