/*
 * Runs Ardour session scripts as separate processes against one temporary directory. Prepare has
 * to succeed first, then CreateSession, which records the session folder that ReopenSession reads.
 * Both hand key=value arguments to Run, which removes the shared registry segment before and after
 * the process and notes in between whether one was left.
 */
#include "ArdourRig.h"

#include "registry/OndrelSHM.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ondrel_daw {

namespace fs = std::filesystem;

// The Receiver's third field repeats the Sender's instance name, "Drums": the link is made by that
// name, so the two must change together.
const PresetSpec kSenderPreset{"Ondrel Test Sender", "Drums", "", "Sender", 0.0};
const PresetSpec kReceiverPreset{"Ondrel Test Receiver", "Pad", "Drums", "Receiver", -6.0};

namespace {

const fs::path kArdourLua = ONDREL_ARDOUR_LUA;
const fs::path kLuaDir = ONDREL_DAW_LUA_DIR;
constexpr const char* kSessionName = "ondrel-daw";

}  // namespace

bool RegistrySegmentExists() {
  // Opened without O_CREAT, so asking cannot create the segment. shm_open gets the name with a
  // leading slash, while Boost gets it bare.
  const int fd =
      ::shm_open((std::string("/") + ondrel::OndrelSHM::SegmentName()).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void RemoveRegistrySegment() {
  boost::interprocess::shared_memory_object::remove(ondrel::OndrelSHM::SegmentName());
}

// mHome is built from mDir.Path(), so mDir must stay declared before mHome in the class.
ArdourRig::ArdourRig(PluginFormat& format, TestSignal signal)
    : mFormat(format),
      mSignal(std::move(signal)),
      mDir("ondrel-daw"),
      mHome(mDir.Path() / "home") {}

// Each step runs only while err is empty, so the first failure is the one returned. The registry
// segment is removed even when a step failed.
std::string ArdourRig::Prepare() {
  if (!mDir) return "cannot make a temporary directory";
  std::string err = mHome.Prepare(mSignal);
  if (err.empty()) err = mFormat.Install(mHome);
  if (err.empty()) err = mFormat.WritePresets(mHome, {kSenderPreset, kReceiverPreset});
  // Scanning and writing presets ran the plug-in: Ardour starts without a registry.
  RemoveRegistrySegment();
  return err;
}

// Tag "new-256" and who "sender" give exports/new-256-sender.wav. The folder and tag must agree
// with the out= and tag= arguments given to the scripts.
fs::path ArdourRig::Export(const std::string& tag, const std::string& who) const {
  return mDir.Path() / "exports" / (tag + "-" + who + ".wav");
}

ArdourStep ArdourRig::Run(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kArdourLua.string(), (kLuaDir / script).string(),
                                   "lib=" + (kLuaDir / "ondrel_session.lua").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RemoveRegistrySegment();
  ArdourStep step;
  step.run =
      RunWatched(argv, mHome.Environment(), "start ardour7-lua " + script, kStepBudgetSeconds);
  // Must be read after the process and before the removal below; the removal before the run keeps
  // an older segment from counting as this process's.
  step.leftRegistry = RegistrySegmentExists();
  RemoveRegistrySegment();
  return step;
}

ArdourStep ArdourRig::CreateSession(int period, const std::string& tag, const MixCurve& mix) {
  // Set before the run, so a later ReopenSession uses this folder even if the script failed.
  mSession = mDir.Path() / ("session-" + tag);
  return Run(
      "create_session.lua",
      {"dir=" + mSession.string(), std::string("name=") + kSessionName,
       "period=" + std::to_string(period), "length=" + std::to_string(mSignal.length),
       "out=" + (mDir.Path() / "exports").string(), "tag=" + tag,
       "export_preset=" + mHome.ExportPresetId(), "source=Ondrel Test Source",
       "plugin_type=" + mFormat.ArdourType(), "plugin_id=" + mFormat.ArdourId(),
       "sender_track=" + kSenderPreset.instanceName,
       "receiver_track=" + kReceiverPreset.instanceName, "sender_preset=" + kSenderPreset.label,
       "receiver_preset=" + kReceiverPreset.label, "automation=" + mix.LuaPoints()});
}

// Passes no plug-in, preset, source or automation arguments, unlike CreateSession: those have to
// come from the saved session in mSession.
ArdourStep ArdourRig::ReopenSession(int period, const std::string& tag) {
  return Run(
      "reopen_session.lua",
      {"dir=" + mSession.string(), std::string("name=") + kSessionName,
       "period=" + std::to_string(period), "length=" + std::to_string(mSignal.length),
       "out=" + (mDir.Path() / "exports").string(), "tag=" + tag,
       "export_preset=" + mHome.ExportPresetId(), "sender_track=" + kSenderPreset.instanceName,
       "receiver_track=" + kReceiverPreset.instanceName});
}

}  // namespace ondrel_daw
