// Ondrel in a real DAW: Ardour 7 headless (ardour7-lua) runs sessions with a Sender and a
// Receiver made by presets, exports them freewheeling, saves and reopens them in new
// processes; the exported audio is checked against the input the tracks played.
#include "ArdourRig.h"
#include "ExportedWav.h"
#include "PumpAnalysis.h"
#include "engine/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>

namespace ondrel_daw {
namespace {

namespace fs = std::filesystem;

// Where the Receiver's lift must reach +3 dB, relative to each hit, whatever the period.
constexpr double kEarliestMs = -1.0;
constexpr double kLatestMs = 3.0;
// How far the gain may stray from the Mix gain while resting.
constexpr double kRestTolerance = 0.005;

// The Mix lane the automation test writes: -6 dB, a 100 ms ramp at 3.4 s, then -12 dB.
MixCurve Automation() {
  const int64_t r = TestSignal::kRate;
  return MixCurve::Automation(
      {{0, -6.0}, {r * 34 / 10, -6.0}, {r * 35 / 10, -12.0}, {7 * r, -12.0}});
}

double Number(const WatchedRun& run, const std::string& key) {
  const auto it = run.values.find(key);
  if (it == run.values.end()) {
    ADD_FAILURE() << "the session script reported no " << key;
    return NAN;
  }
  return std::stod(it->second);
}

// The process ran at the period asked for, with the test build's binary in both tracks, and
// the instances show the presets' Role and Mix.
void ExpectRan(const ArdourRig& rig, const ArdourStep& step, int period) {
  const WatchedRun& run = step.run;
  EXPECT_EQ(Number(run, "period"), period);
  EXPECT_TRUE(step.leftRegistry) << "no registry segment of this test after the process: "
                                    "Ardour did not run the test build's plug-in";
  if (const std::optional<fs::path> loaded = rig.Format().LoadedPath()) {
    const fs::path binary = fs::canonical(*loaded);
    for (const char* who : {"sender", "receiver"}) {
      const auto it = run.values.find(std::string(who) + ".module");
      ASSERT_NE(it, run.values.end()) << who << ": no module reported";
      std::error_code ec;
      EXPECT_EQ(fs::canonical(it->second, ec), binary) << who << " runs " << it->second;
    }
  }
  EXPECT_EQ(Number(run, "sender.Role"), ondrel::kRoleSender);
  EXPECT_EQ(Number(run, "receiver.Role"), ondrel::kRoleReceiver);
  EXPECT_NEAR(Number(run, "sender.Mix"), kSenderPreset.mixDb, 1e-3);
  EXPECT_NEAR(Number(run, "receiver.Mix"), kReceiverPreset.mixDb, 1e-3);
}

// The Sender's export is its input, bit for bit.
void ExpectSenderUntouched(const ArdourRig& rig, const std::string& tag) {
  ExportedWav wav;
  std::string err;
  ASSERT_TRUE(wav.Read(rig.Export(tag, "sender"), &err)) << err;
  const TestSignal& signal = rig.Signal();
  ASSERT_EQ(wav.rate, TestSignal::kRate);
  ASSERT_EQ(static_cast<int64_t>(wav.left.size()), signal.length);
  int64_t differing = 0, first = -1;
  for (int64_t p = 0; p < signal.length; ++p) {
    const float in = signal.Drum(p);
    const auto i = static_cast<size_t>(p);
    if (wav.left[i] != in || wav.right[i] != in) {
      if (first < 0) first = p;
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "the Sender's track differs from its input at " << differing
                          << " samples, first at " << first << " (exported "
                          << wav.left[static_cast<size_t>(std::max<int64_t>(first, 0))]
                          << ", input " << signal.Drum(std::max<int64_t>(first, 0)) << ")";
}

void ExpectRest(const RestFinding& rest, const std::string& where) {
  if (!rest.mixDb) return;
  EXPECT_LE(rest.worstDeviation, kRestTolerance)
      << where << ": the Receiver strays " << 100.0 * rest.worstDeviation
      << " % from the Mix gain of " << *rest.mixDb << " dB (mean gain " << rest.gain << ")";
}

// The Receiver rests at the Mix gain (following the Mix automation, if any) and lifts on
// every hit, reaching +3 dB within kEarliestMs..kLatestMs of it.
void ExpectReceiverPumps(const ArdourRig& rig, const std::string& tag, const MixCurve& mix) {
  ExportedWav wav;
  std::string err;
  ASSERT_TRUE(wav.Read(rig.Export(tag, "receiver"), &err)) << err;
  ASSERT_EQ(wav.rate, TestSignal::kRate);
  ASSERT_EQ(static_cast<int64_t>(wav.left.size()), rig.Signal().length);
  const ReceiverFindings found = AnalyseReceiver(wav.left, rig.Signal(), mix);
  std::cout << "[" << rig.Format().Name() << " " << tag << "] the Receiver's lift per hit:\n"
            << found.HitTable();

  std::vector<double> restedAt;
  int early = 0, late = 0;
  for (const HitFinding& hit : found.hits) {
    ExpectRest(hit.rest, "before the hit at " + std::to_string(hit.hit) + " samples");
    if (hit.rest.mixDb) restedAt.push_back(*hit.rest.mixDb);
    ASSERT_TRUE(hit.plus3dbMs) << "no lift on the hit at " << hit.hit
                               << " samples: the Receiver does not follow the Sender\n"
                               << found.HitTable();
    early += *hit.plus3dbMs < kEarliestMs;
    late += *hit.plus3dbMs > kLatestMs;
  }
  EXPECT_EQ(early + late, 0) << early << " hit(s) lift earlier than " << kEarliestMs << " ms, "
                             << late << " later than +" << kLatestMs << " ms:\n"
                             << found.HitTable();
  ASSERT_GT(found.tail.to, found.tail.from) << "the export ends before the last hit died away";
  ExpectRest(found.tail, "after the last hit");
  for (double level : mix.Levels())
    EXPECT_NE(std::find(restedAt.begin(), restedAt.end(), level), restedAt.end())
        << "no hit has the Receiver resting at the Mix of " << level << " dB";
}

void ExpectExports(const ArdourRig& rig, const std::string& tag, const MixCurve& mix) {
  SCOPED_TRACE(tag);
  ExpectSenderUntouched(rig, tag);
  ExpectReceiverPumps(rig, tag, mix);
}

struct Case {
  PluginFormat* format;
  int period;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.format->Name() << " at " << c.period; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.format->Name() + "_" + std::to_string(info.param.period);
}

// Every format at each of the periods.
std::vector<Case> Cases(std::initializer_list<int> periods) {
  std::vector<Case> cases;
  for (PluginFormat* f : PluginFormats())
    for (int period : periods) cases.push_back({f, period});
  return cases;
}

// A session made from scratch: tracks, plug-ins, presets loaded through Ardour's preset
// API, one freewheeling export of each track.
class NewSession : public ::testing::TestWithParam<Case> {};

TEST_P(NewSession, SenderPassesAudioAndReceiverPumpsOnEveryHit) {
  ArdourRig rig(*GetParam().format, TestSignal::Standard());
  ASSERT_EQ(rig.Prepare(), "");
  const MixCurve mix = MixCurve::Constant(kReceiverPreset.mixDb);
  const std::string tag = "new-" + std::to_string(GetParam().period);
  const ArdourStep step = rig.CreateSession(GetParam().period, tag, mix);
  ASSERT_TRUE(step.run.Ok()) << step.run.Describe();
  ExpectRan(rig, step, GetParam().period);
  ExpectExports(rig, tag, mix);
}

INSTANTIATE_TEST_SUITE_P(Ardour, NewSession, ::testing::ValuesIn(Cases({256, 1024})), CaseName);

// Mix automation written in Ardour is heard in the export; the saved session, opened in new
// processes with no registry left from before, restores the instances, re-makes the link by
// name and plays the automation, at either period. The case's period is the new session's.
class SavedSession : public ::testing::TestWithParam<Case> {};

TEST_P(SavedSession, MixAutomationAndLinkComeBackInANewProcess) {
  ArdourRig rig(*GetParam().format, TestSignal::Standard());
  ASSERT_EQ(rig.Prepare(), "");
  const MixCurve mix = Automation();
  const ArdourStep created = rig.CreateSession(GetParam().period, "automated", mix);
  ASSERT_TRUE(created.run.Ok()) << created.run.Describe();
  ExpectRan(rig, created, GetParam().period);
  ExpectExports(rig, "automated", mix);

  for (int period : {256, 1024}) {
    const std::string tag = "reopened-" + std::to_string(period);
    const ArdourStep reopened = rig.ReopenSession(period, tag);
    ASSERT_TRUE(reopened.run.Ok()) << reopened.run.Describe();
    // Ardour reports the Mix at the playhead, where the lane starts at the preset's -6 dB.
    ExpectRan(rig, reopened, period);
    ExpectExports(rig, tag, mix);
  }
}

INSTANTIATE_TEST_SUITE_P(Ardour, SavedSession, ::testing::ValuesIn(Cases({1024})), CaseName);

}  // namespace
}  // namespace ondrel_daw
