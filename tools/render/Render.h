#pragma once
// The render itself: a Sender instance and a Receiver instance of the bundle, driven block
// by block the way a DAW drives two tracks, linked by the Sender's name through the real
// shared registry.
#include "tools/render/AudioFile.h"
#include "tools/render/RegistryTap.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace render {

struct RenderParams {
  double sensitivity = 0.5;
  double attackMs = 5.0;
  double releaseMs = 80.0;
  double mixDb = 0.0;
};

enum Role : int { kRoleSender = 0, kRoleReceiver = 1, kRoleBoth = 2 };

struct RenderJob {
  std::string pluginPath;
  const Audio* sender = nullptr;  // same rate and length as the receiver
  const Audio* receiver = nullptr;
  RenderParams params;
  int block = 512;
  std::string senderName;  // unique; the Receiver finds the Sender by it
  std::function<void(size_t done, size_t total)> progress;
  const volatile std::sig_atomic_t* cancel = nullptr;  // set by a signal handler
  bool keepSenderOut = true;  // false: no one takes the Sender's output; not kept
  // The caller's own receiver audio (the same object as `receiver`) when it needs the
  // input no more: the Receiver's output is then written over it and moved into the
  // result, instead of into a buffer of the same length made for it.
  Audio* receiverToOverwrite = nullptr;
  // The former way, kept for the benchmark's side-by-side figures only: full-length
  // zero-filled outputs, out-of-place blocks and the instances closed before returning.
  bool legacyBuffers = false;
};

struct RenderResult {
  Audio senderOut;  // empty unless the job keeps it
  Audio receiverOut;
  Samples gain;                    // the Receiver's gain per sample
  size_t gainPatched = 0;          // samples where the probe disagreed (see Render.cpp)
  std::vector<EnvPoint> envelope;  // what the Sender published; empty if unreadable
  std::string envelopeNote;        // why it is empty
  uint64_t envelopeLost = 0;
  int followers = -1;  // instances following the Sender; -1 unknown
  std::vector<std::string> warnings;
  double processSeconds = 0.0;  // wall time of the block loop alone
  // Closes the instances while the caller writes its files: closing one waits for its
  // own threads to end. Joined when the result goes (or is assigned anew).
  std::jthread closing;
};

// The plug-in's state chunk (current layout) followed by the framework's bypass word, as
// a host stores it in a project.
std::vector<uint8_t> MakeState(const std::string& name, const std::string& peerName,
                               const RenderParams& p, Role role);

bool Render(const RenderJob& job, RenderResult& out, std::string& err);

// Onsets in a published envelope: upward crossings of a fixed onset value with
// hysteresis and a short hold-off, so one drum hit counts once.
std::vector<double> DetectOnsets(const std::vector<EnvPoint>& env);

inline constexpr float kOnsetThreshold = 0.01f;

}  // namespace render
