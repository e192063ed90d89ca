#pragma once
// One test's Ardour: a temporary directory with the HOME, the sessions and the exports; the
// plug-in format installed there with the two presets; and the session scripts, each run as
// its own ardour7-lua process under the step watchdog. Every process starts with no
// registry segment: the one it leaves is taken as proof that the test build's binary ran
// (only a test build names its segment after the test), and removed.
#include "ArdourHome.h"
#include "MixCurve.h"
#include "PluginFormat.h"
#include "TempDir.h"
#include "TestSignal.h"
#include "WatchedProcess.h"

#include <filesystem>
#include <string>

namespace ondrel_daw {

// The two instances every session holds, made by these presets.
extern const PresetSpec kSenderPreset;    // "Drums", Sender, Mix 0 dB
extern const PresetSpec kReceiverPreset;  // "Pad", Receiver following "Drums", Mix -6 dB

struct ArdourStep {
  WatchedRun run;
  bool leftRegistry = false;  // the test build's registry segment existed after the process
};

class ArdourRig {
 public:
  // A step that runs longer than this is taken as hung.
  static constexpr int kStepBudgetSeconds = 60;

  ArdourRig(PluginFormat& format, TestSignal signal);

  // The HOME, the format's installation and the presets. "" when done, else what failed.
  std::string Prepare();

  // A new session at `period` frames (lua/create_session.lua); `mix` automated on the
  // Receiver unless constant. Exports land under Export(tag, ...).
  ArdourStep CreateSession(int period, const std::string& tag, const MixCurve& mix);
  // The last created session, opened again in a new process (lua/reopen_session.lua).
  ArdourStep ReopenSession(int period, const std::string& tag);

  // Where a run put a track's export; who is "sender" or "receiver".
  std::filesystem::path Export(const std::string& tag, const std::string& who) const;

  const TestSignal& Signal() const { return mSignal; }
  PluginFormat& Format() const { return mFormat; }

 private:
  ArdourStep Run(const std::string& script, const std::vector<std::string>& args);

  PluginFormat& mFormat;
  TestSignal mSignal;
  TempDir mDir;
  ArdourHome mHome;
  std::filesystem::path mSession;  // the last created session's folder
};

// The registry segment of this test program, shared with the processes it starts through
// ONDREL_REGISTRY_SUFFIX.
bool RegistrySegmentExists();
void RemoveRegistrySegment();

}  // namespace ondrel_daw
