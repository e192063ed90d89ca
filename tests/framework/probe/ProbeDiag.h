#pragma once
// What the probe plug-in records about the framework's calls. It travels at the end of
// the probe's state chunk, so tests read it through the host interface like any state.
// Layout of the probe's state: 'PRB1', the parameters as doubles, then this record.
#include <cstdint>

namespace probe {

enum Param { kGain = 0, kMode, kCount, kEnabled, kAction, kFloatPath, kNumParams };
enum Mode { kModeScale = 0, kModeSidechain = 1, kModeConstant = 2 };
enum Action {
  kActNone = 0,
  kActDetachInTick = 1,
  kActResizeInTick = 2,
  kActReattachInTick = 3,
  kActEditInTick = 4,    // the gestures of EditGesture() below, told to the host
  kActInformInTick = 5,  // InformHostOfParamValuesChanged
  kNumActions
};
// What the probe's editor does with kActEditInTick: a gain drag, then a click on a mode
// between two steps, then a value the gain cannot hold.
inline constexpr double kEditGain1 = 0.3, kEditGain2 = 0.55, kEditMode = 0.8, kEditGainOver = 1.7;

// One ProcessBlock or ProcessBlockFloat call as the probe saw it: its length, GetTimeInfo()
// during it, which of the two it was and where its first input and output channels were.
struct Call {
  int32_t frames;
  int32_t valid, continuousValid, projectValid, playing, cycleActive;
  int64_t continuousSamples, projectSamples;
  int32_t floats;  // ProcessBlockFloat
  uint64_t in0, out0;
};
inline constexpr int kCallsKept = 16;

struct Diag {
  uint32_t magic;        // 'DIAG'
  int32_t constructed;   // instances made in this process so far (static counter)
  int32_t resets;        // OnReset calls
  int32_t processCalls;  // ProcessBlock and ProcessBlockFloat calls
  int32_t lastFrames;
  int32_t blockSize;        // GetBlockSize() at the last reset
  double sampleRate;        // GetSampleRate() at the last reset
  uint32_t mxcsrInProcess;  // MXCSR seen inside the last ProcessBlock(Float)
  int32_t paramChanges[kNumParams];
  double valueAtChange[kNumParams];  // the parameter's value when OnParamChange ran
  int32_t opens, closes;
  uint64_t lastParent;
  int32_t editorHostAtOpen;  // the editor host was installed before OpenWindow
  int32_t parentResizes, lastResizeW, lastResizeH;
  int32_t ticks, fdEvents;
  int32_t runLoopActiveAtOpen, runLoopActiveAtTick;
  int32_t resizeAccepted;  // result of the last EditorResizeFromUI
  float contentScale;      // ContentScale() at the last tick
  int32_t eventFd;         // the descriptor the probe's editor registered (-1 none)
  int32_t moduleExits;     // OnModuleExit calls
  Call calls[kCallsKept];  // process call k (counted from 1) at calls[(k - 1) % kCallsKept]
};

}  // namespace probe
