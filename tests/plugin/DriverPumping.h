#pragma once
// A Sender and a Receiver in two driver processes (tools' test drivers, one instance each),
// played millisecond by millisecond, and what the Receiver's gain must do at each of the
// Sender's clicks. Shared by the tests that link across processes, whatever the formats.
#include "tests/plugin/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace ondrel_test {

constexpr int kDriverBlock = 48;  // 1 ms at 48 kHz

// The samples of a driver's "ok v0 v1 ..." reply.
inline std::vector<float> ParseValues(const std::string& reply) {
  std::istringstream in(reply);
  std::string ok;
  in >> ok;
  EXPECT_EQ(ok, "ok") << reply;
  std::vector<float> v;
  for (double x; in >> x;) v.push_back(static_cast<float>(x));
  return v;
}

// Runs `blocks` milliseconds: the sender (if any) gets a 2 ms burst at each click block and
// silence otherwise; the receiver gets ones, so its output is its gain. Returns the gain
// of every sample.
inline std::vector<float> PlayClicksAcross(Child* sender, Child& receiver, int blocks,
                                           const std::vector<int>& clicks) {
  const std::string block = std::to_string(kDriverBlock);
  std::vector<float> gains;
  for (int b = 0; b < blocks; ++b) {
    if (sender) {
      bool click = false;
      for (int c : clicks) click = click || b == c || b == c + 1;
      EXPECT_EQ(sender->Ask("proc 0 " + block + (click ? " ones 0" : " zero 0")), "ok");
    }
    const auto v = ParseValues(receiver.Ask("proc 0 " + block + " ones 1"));
    EXPECT_EQ(v.size(), static_cast<size_t>(kDriverBlock));
    gains.insert(gains.end(), v.begin(), v.end());
  }
  return gains;
}

// Every click (in ms) lifts the gain well above the Mix gain (0 dB here) within 5 ms; before
// the next click it has returned to it, and on the way down it follows a 50 ms one-pole fall.
inline void ExpectPumping(const std::vector<float>& gains, const std::vector<int>& clicks) {
  if (clicks.empty()) return;
  ASSERT_GE(gains.size(), static_cast<size_t>((clicks.back() + 120) * kDriverBlock));
  for (int c : clicks) {
    SCOPED_TRACE("click at " + std::to_string(c) + " ms");
    const size_t at = static_cast<size_t>(c * kDriverBlock);
    EXPECT_NEAR(gains[at - 1], 1.0f, 0.02f) << "settled before the click";
    float top = 0.0f;
    for (size_t i = at; i < at + 5 * kDriverBlock; ++i) top = std::max(top, gains[i]);
    EXPECT_GT(top, 2.0f) << "rises within 5 ms";
    // From 60 ms after the click the sender's onset is over; each 10 ms the distance to the
    // Mix gain shrinks by e^-0.2.
    for (size_t ms : {60u, 80u, 100u}) {
      const size_t i = at + ms * kDriverBlock;
      const double ratio = (gains[i + 10 * kDriverBlock] - 1.0) / (gains[i] - 1.0);
      EXPECT_NEAR(ratio, std::exp(-0.2), 2e-3) << ms << " ms after the click";
    }
  }
}

}  // namespace ondrel_test
