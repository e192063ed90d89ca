#include "tools/render/Render.h"

#include "tools/vst3host/Vst3Host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

using namespace ondrel;

namespace render {
namespace {

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutF64(std::vector<uint8_t>& b, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void PutName(std::vector<uint8_t>& b, const std::string& name) {
  uint8_t field[64] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 63));
  b.insert(b.end(), field, field + 64);
}

bool MakeInstance(vst3host::Module& module, const std::vector<uint8_t>& state, double rate,
                  int block, const char* what, std::unique_ptr<vst3host::Plugin>& out,
                  std::string& err) {
  std::string why;
  out = vst3host::Plugin::Create(module, &why);
  if (!out) {
    err = std::string("cannot create the ") + what + " instance: " + why;
    return false;
  }
  // Like a DAW opening a project: restore the saved state, then prepare for playback.
  if (!out->SetState(state)) {
    err = std::string("the ") + what + " instance refused its state";
    return false;
  }
  if (!out->Setup(rate, block)) {
    err = std::string("the ") + what + " instance refused a stereo set-up at " +
          std::to_string(static_cast<long>(rate)) + " Hz, block " + std::to_string(block);
    return false;
  }
  // A DAW rendering a project plays its transport from the start.
  out->SetTimeline(vst3host::Timeline::Running());
  return true;
}

}  // namespace

std::vector<uint8_t> MakeState(const std::string& name, const std::string& peerName,
                               const RenderParams& p, Role role) {
  std::vector<uint8_t> b;
  b.reserve(188);
  PutU32(b, 0x4F445047u);  // 'ODPG'
  PutU32(b, 1);
  PutName(b, name);
  PutName(b, peerName);
  PutU32(b, 720);
  PutU32(b, 320);
  PutF64(b, p.sensitivity);
  PutF64(b, p.attackMs);
  PutF64(b, p.releaseMs);
  PutF64(b, p.mixDb);
  PutF64(b, static_cast<double>(role));
  PutU32(b, 0);  // the framework's bypass word: not bypassed
  return b;
}

namespace {

// The render's project: three tracks and the bundle they come from.
struct Tracks {
  std::unique_ptr<vst3host::Module> module;
  std::unique_ptr<vst3host::Plugin> sender, receiver, probe;
  // Closed as a host closes a project, one after another, never two at once: the plug-in's
  // life-cycle calls are made by one thread at a time.
  ~Tracks() {
    probe.reset();
    receiver.reset();
    sender.reset();
    module.reset();
  }
};

// The probe reads the Sender with its own single lock attempt; if another process held
// the lock at that instant, the two Receivers saw different values for a block. Where
// the Receiver's input is clearly non-zero its true gain is output / input (exact to
// float rounding), so the probe is checked and corrected there. Returns the corrections.
size_t PatchGain(const float* inL, const float* inR, const float* outL, const float* outR,
                 float* gain, size_t n) {
  size_t patched = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool useLeft = std::fabs(inL[i]) >= std::fabs(inR[i]);
    const float in = useLeft ? inL[i] : inR[i];
    if (std::fabs(in) < 1e-3f) continue;
    const float g = (useLeft ? outL[i] : outR[i]) / in;
    if (std::fabs(g - gain[i]) > 1e-4f * std::max(1.0f, std::fabs(g))) {
      gain[i] = g;
      ++patched;
    }
  }
  return patched;
}

bool Cancelled(const RenderJob& job, std::string& err) {
  if (job.cancel == nullptr || *job.cancel == 0) return false;
  err = "interrupted";
  return true;
}

// Each block is copied into the place its output is kept and processed there, in place as
// hosts commonly do. So every output sample is written before anything reads it and no
// full-length buffer is zeroed first; the Sender's output is not kept unless wanted, and
// the Receiver's is written over its input when the job gives that up.
bool RunBlocks(const RenderJob& job, Tracks& t, RegistryTap& tap, RenderResult& out,
               std::string& err) {
  const Audio& snd = *job.sender;
  const Audio& rcv = *job.receiver;
  const size_t frames = rcv.Frames();
  const auto block = static_cast<size_t>(job.block);
  Audio* const overwrite =
      job.receiverToOverwrite == job.receiver ? job.receiverToOverwrite : nullptr;
  if (job.keepSenderOut) {
    out.senderOut.left.resize(frames);
    out.senderOut.right.resize(frames);
  }
  Audio& receiverOut = overwrite != nullptr ? *overwrite : out.receiverOut;
  if (overwrite == nullptr) {
    out.receiverOut.left.resize(frames);
    out.receiverOut.right.resize(frames);
  }
  out.gain.resize(frames);
  // The Receiver's input of the block, kept for the gain check when it is overwritten.
  std::vector<float> senderDiscard(2 * block), probeRight(block), receiverIn(2 * block);

  for (size_t pos = 0; pos < frames;) {
    if (Cancelled(job, err)) return false;
    const size_t n = std::min(block, frames - pos);
    float* s[2] = {senderDiscard.data(), senderDiscard.data() + block};
    if (job.keepSenderOut) {
      s[0] = out.senderOut.left.data() + pos;
      s[1] = out.senderOut.right.data() + pos;
    }
    float* r[2] = {receiverOut.left.data() + pos, receiverOut.right.data() + pos};
    float* p[2] = {out.gain.data() + pos, probeRight.data()};
    const float* in[2] = {rcv.left.data() + pos, rcv.right.data() + pos};
    std::copy_n(snd.left.data() + pos, n, s[0]);
    std::copy_n(snd.right.data() + pos, n, s[1]);
    if (overwrite != nullptr) {
      in[0] = receiverIn.data();
      in[1] = receiverIn.data() + block;
      std::copy_n(r[0], n, receiverIn.data());
      std::copy_n(r[1], n, receiverIn.data() + block);
    } else {
      std::copy_n(in[0], n, r[0]);
      std::copy_n(in[1], n, r[1]);
    }
    std::fill_n(p[0], n, 1.0f);
    std::fill_n(p[1], n, 1.0f);
    // Sender block k, then the Receivers' block k, as a host runs two tracks.
    if (!t.sender->Process(s, s, static_cast<int>(n))) {
      err = "the Sender instance failed to process a block";
      return false;
    }
    pos += n;
    tap.Poll(pos, rcv.rate);
    if (!t.receiver->Process(r, r, static_cast<int>(n)) ||
        !t.probe->Process(p, p, static_cast<int>(n))) {
      err = "the Receiver instance failed to process a block";
      return false;
    }
    out.gainPatched += PatchGain(in[0], in[1], r[0], r[1], p[0], n);
    if (job.progress) job.progress(pos, frames);
  }
  if (overwrite != nullptr) out.receiverOut = std::move(*overwrite);
  return true;
}

// The former loop: every output zero-filled to full length first, blocks out of place.
bool RunBlocksLegacy(const RenderJob& job, Tracks& t, RegistryTap& tap, RenderResult& out,
                     std::string& err) {
  const Audio& snd = *job.sender;
  const Audio& rcv = *job.receiver;
  const size_t frames = rcv.Frames();
  out.senderOut.Resize(frames);
  out.receiverOut.Resize(frames);
  out.gain.assign(frames, 0.0f);
  const auto block = static_cast<size_t>(job.block);
  std::vector<float> ones(block, 1.0f), probeRight(block, 0.0f);
  // The plug-in never writes its input; the host API takes non-const pointers.
  auto* sndL = const_cast<float*>(snd.left.data());
  auto* sndR = const_cast<float*>(snd.right.data());
  auto* rcvL = const_cast<float*>(rcv.left.data());
  auto* rcvR = const_cast<float*>(rcv.right.data());
  for (size_t pos = 0; pos < frames;) {
    if (Cancelled(job, err)) return false;
    const int n = static_cast<int>(std::min(block, frames - pos));
    float* sIn[2] = {sndL + pos, sndR + pos};
    float* sOut[2] = {out.senderOut.left.data() + pos, out.senderOut.right.data() + pos};
    float* rIn[2] = {rcvL + pos, rcvR + pos};
    float* rOut[2] = {out.receiverOut.left.data() + pos, out.receiverOut.right.data() + pos};
    float* pIn[2] = {ones.data(), ones.data()};
    float* pOut[2] = {out.gain.data() + pos, probeRight.data()};
    if (!t.sender->Process(sIn, sOut, n)) {
      err = "the Sender instance failed to process a block";
      return false;
    }
    pos += static_cast<size_t>(n);
    tap.Poll(pos, rcv.rate);
    if (!t.receiver->Process(rIn, rOut, n) || !t.probe->Process(pIn, pOut, n)) {
      err = "the Receiver instance failed to process a block";
      return false;
    }
    if (job.progress) job.progress(pos, frames);
  }
  out.gainPatched = PatchGain(rcv.left.data(), rcv.right.data(), out.receiverOut.left.data(),
                              out.receiverOut.right.data(), out.gain.data(), frames);
  return true;
}

bool RenderTracks(const RenderJob& job, Tracks& t, RenderResult& out, std::string& err) {
  const Audio& rcv = *job.receiver;
  const size_t frames = rcv.Frames();
  const double rate = rcv.rate;

  std::string why;
  t.module = vst3host::Module::Load(job.pluginPath, &why);
  if (!t.module) {
    err = "cannot load the plug-in '" + job.pluginPath + "': " + why;
    return false;
  }

  // Three instances, as three tracks of a project: the Sender on the rhythm, the Receiver
  // on the pad, and a gain probe. The probe is a second Receiver with the same settings,
  // linked to the same Sender by name and fed a constant 1.0: every block it reads the
  // same onset value as the Receiver (it runs right after it, before the Sender's next
  // block changes anything), so its output is the Receiver's gain, sample for sample and
  // also where the Receiver's own input is silent. Dividing output by input would give
  // nothing there and only noise near zero crossings.
  const std::string receiverName = job.senderName + " receiver";
  const std::string probeName = job.senderName + " gain probe";
  if (!MakeInstance(*t.module, MakeState(job.senderName, "", job.params, kRoleSender), rate,
                    job.block, "Sender", t.sender, err))
    return false;
  if (!MakeInstance(*t.module, MakeState(receiverName, job.senderName, job.params, kRoleReceiver),
                    rate, job.block, "Receiver", t.receiver, err))
    return false;
  if (!MakeInstance(*t.module, MakeState(probeName, job.senderName, job.params, kRoleReceiver),
                    rate, job.block, "gain probe", t.probe, err))
    return false;

  RegistryTap tap;
  if (!tap.Attach(why) || !tap.FindSender(job.senderName.c_str(), why)) {
    out.envelopeNote = why;
    // A registry without room for the Sender cannot link anything; say so rather than
    // write an unpumped file that looks like a result.
    if (tap.Attached() && tap.ActiveSlots() >= kRegistrySlots) {
      err = "the registry is full (" + std::to_string(kRegistrySlots) +
            " instances per user): close some Ondrel instances and try again";
      return false;
    }
  }

  out.senderOut.rate = out.receiverOut.rate = rcv.rate;
  const auto loopStart = std::chrono::steady_clock::now();
  const bool ran =
      job.legacyBuffers ? RunBlocksLegacy(job, t, tap, out, err) : RunBlocks(job, t, tap, out, err);
  if (!ran) return false;
  out.processSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
  out.followers = tap.FollowersOfSender();

  out.envelope = tap.Points();
  out.envelopeLost = tap.LostPoints();
  if (tap.HasSender() && out.followers == 0) {
    err = "the Receiver did not link to the Sender '" + job.senderName + "'";
    return false;
  }
  if (!tap.HasSender() && out.envelopeNote.empty())
    out.envelopeNote = "the Sender left the registry during the render";
  if (out.gainPatched > frames / 100)
    out.warnings.push_back("the gain probe disagreed with the Receiver on " +
                           std::to_string(out.gainPatched) +
                           " samples (registry busy); the plot uses output/input there");
  return true;
}

}  // namespace

bool Render(const RenderJob& job, RenderResult& out, std::string& err) {
  out = RenderResult{};
  auto tracks = std::make_unique<Tracks>();
  const bool ok = RenderTracks(job, *tracks, out, err);
  if (job.legacyBuffers) return ok;
  // Closing an instance waits for its own threads to end; the caller has its files to
  // write meanwhile. Should no thread be available, the instances close right here.
  try {
    out.closing = std::jthread([t = std::move(tracks)]() mutable { t.reset(); });
  } catch (const std::system_error&) {
    // Unwinding the unstarted closure has closed them on this thread.
  }
  return ok;
}

std::vector<double> DetectOnsets(const std::vector<EnvPoint>& env) {
  // A low drum's envelope ripples at twice its pitch, and decays carry more small bumps;
  // an onset must therefore stand well above what came just before it (a peak memory
  // that fades with 50 ms) and at least 30 ms after the previous onset.
  constexpr double kHoldOff = 0.03;
  constexpr double kMemoryTau = 0.05;
  constexpr float kRise = 2.0f;
  std::vector<double> onsets;
  double last = -1e9;
  double prevTime = 0.0;
  float memory = 0.0f;
  for (const EnvPoint& p : env) {
    memory *= static_cast<float>(std::exp(-(p.time - prevTime) / kMemoryTau));
    prevTime = p.time;
    if (p.value >= kOnsetThreshold && p.value >= kRise * memory && p.time - last >= kHoldOff) {
      onsets.push_back(p.time);
      last = p.time;
    }
    memory = std::max(memory, p.value);
  }
  return onsets;
}

}  // namespace render
