// The audio thread allocates nothing, whatever the block size. This executable replaces
// malloc and its relatives; the bundle, dlopened into it, allocates through the same
// symbols, so every allocation made inside a process call on this thread is counted.
// Restoring a state, which must allocate inside the bundle, proves that the hook really
// sees the bundle.
#include "tests/plugin/Support.h"
#include "tests/support/AllocationCount.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

using namespace ondrel;

using namespace ondrel_test;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Calls the plug-in's process() with buffers and records prepared beforehand, as a DAW's
// audio thread does, counting allocations during exactly that call.
class RawProcess {
 public:
  RawProcess(vst3host::Plugin& p, bool use64) : mPlugin(p), mUse64(use64) {
    mChanges = vst3host::ParameterChanges::Make();
    for (auto* v : {&mIn64[0], &mIn64[1], &mOut64[0], &mOut64[1], &mSc64}) v->assign(kMax, 0.0);
    for (auto* v : {&mIn32[0], &mIn32[1], &mOut32[0], &mOut32[1], &mSc32}) v->assign(kMax, 0.0f);
    for (size_t i = 0; i < kMax; ++i) {
      mIn64[0][i] = mIn32[0][i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
      mIn64[1][i] = mIn32[1][i] = (i % 500 < 20) ? 0.9f : 0.0f;
    }
    mNumInputs = p.Component()->getBusCount(kAudio, kInput);
  }

  // With a running transport: every block carries a process context that goes on from the
  // previous one.
  void UseTimeline() { mTimeline = true; }

  long Count(int n) {
    void* in[2] = {Buf(mIn32[0], mIn64[0]), Buf(mIn32[1], mIn64[1])};
    void* sc[2] = {Buf(mSc32, mSc64), Buf(mSc32, mSc64)};
    void* out[2] = {Buf(mOut32[0], mOut64[0]), Buf(mOut32[1], mOut64[1])};
    AudioBusBuffers inputs[2]{};
    AudioBusBuffers outputs[1]{};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(in);
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = reinterpret_cast<Sample32**>(sc);
    outputs[0].numChannels = 2;
    outputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(out);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
    data.numSamples = n;
    data.numInputs = std::min(mNumInputs, 2);
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = mChanges.get();
    ProcessContext context{};
    if (mTimeline) {
      context.state = ProcessContext::kContTimeValid | ProcessContext::kPlaying;
      context.sampleRate = 48000.0;
      context.continousTimeSamples = context.projectTimeSamples = mPosition;
      data.processContext = &context;
      mPosition += n;
    }

    ArmAllocationCount();
    const tresult r = mPlugin.Processor()->process(data);
    const long allocations = DisarmAllocationCount();
    EXPECT_EQ(r, kResultOk);
    return allocations;
  }

  // Allocations inside the bundle's setState alone (the host's stream is made beforehand).
  long CountSetState(const std::vector<uint8_t>& bytes) {
    auto stream = vst3host::MemoryStream::Make(bytes);
    ArmAllocationCount();
    const tresult r = mPlugin.Component()->setState(stream.get());
    const long allocations = DisarmAllocationCount();
    EXPECT_EQ(r, kResultOk);
    return allocations;
  }

  static constexpr size_t kMax = 4096;

  // Whether the first n output frames equal the input frames, bit for bit.
  bool OutputEqualsInput(int n) const {
    const size_t k = static_cast<size_t>(n);
    for (int c = 0; c < 2; ++c) {
      if (mUse64 ? !std::equal(mIn64[c].begin(), mIn64[c].begin() + long(k), mOut64[c].begin())
                 : !std::equal(mIn32[c].begin(), mIn32[c].begin() + long(k), mOut32[c].begin()))
        return false;
    }
    return true;
  }

 private:
  void* Buf(std::vector<float>& f, std::vector<double>& d) {
    return mUse64 ? static_cast<void*>(d.data()) : static_cast<void*>(f.data());
  }
  vst3host::Plugin& mPlugin;
  bool mUse64;
  bool mTimeline = false;
  int64_t mPosition = 0;
  int mNumInputs = 1;
  vst3host::Ref<vst3host::ParameterChanges> mChanges;
  std::vector<double> mIn64[2], mOut64[2], mSc64;
  std::vector<float> mIn32[2], mOut32[2], mSc32;
};

}  // namespace

// A live peer (the receiver reads it every block) and a name that never turns up (the
// repair by name runs every block): every registry path of the audio thread is taken.
class AllocTest : public BundleTest {
 protected:
  struct Row {
    const char* what;
    int role;
    const char* peerName;
  };
  static constexpr Row kRows[] = {
      {"Sender", 0, ""},
      {"Receiver linked", 1, "Peer"},
      {"Both linked", 2, "Peer"},
      {"Both, peer never found", 2, "Nobody"},
  };

  void SetUp() override {
    BundleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenSendingPeer(mPeer, "Peer", 0.5f));
  }
  void TearDown() override {
    mPeer.ReleaseSlot();
    BundleTest::TearDown();
  }

  static std::vector<uint8_t> StateFor(const Row& row) {
    ChunkFields f{"", row.peerName, 720, 320, {1.0, 5.0, 80.0, 0.0, static_cast<double>(row.role)}};
    return WithBypass(CurrentChunk(f));
  }

  OndrelSHM mPeer;
};

TEST_F(AllocTest, ProcessAllocatesNothingAtAnyBlockSize) {
  for (bool use64 : {false, true}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.what) + (use64 ? ", 64-bit" : ", 32-bit"));
      auto p = MakePlugin(*mModule, 48000, 4096, use64);
      ASSERT_TRUE(p);
      ASSERT_TRUE(p->SetState(StateFor(row)));
      RawProcess raw(*p, use64);
      for (int n = 1; n <= 2048; ++n) ASSERT_EQ(raw.Count(n), 0) << "block of " << n;
      EXPECT_EQ(raw.Count(0), 0);
      // Longer than the engine's fixed buffers: walked through them in pieces.
      for (int n : {2049, 3001, 4095, 4096}) EXPECT_EQ(raw.Count(n), 0) << "block of " << n;
      EXPECT_GT(raw.CountSetState(StateFor(row)), 0)
          << "the hook must see the bundle's allocations";
    }
  }
}

// A host that promised blocks of 512 and then sends 4096 gets them processed in pieces
// through the buffers of its set-up: still nothing allocated on the audio thread.
TEST_F(AllocTest, BlockAboveThePromisedMaximumAllocatesNothing) {
  for (bool use64 : {false, true}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.what) + (use64 ? ", 64-bit" : ", 32-bit"));
      auto p = MakePlugin(*mModule, 48000, 512, use64);
      ASSERT_TRUE(p);
      ASSERT_TRUE(p->SetState(StateFor(row)));
      RawProcess raw(*p, use64);
      EXPECT_EQ(raw.Count(512), 0);
      EXPECT_EQ(raw.Count(4096), 0) << "first long block";
      // A Sender passes its input through unchanged, so the output shows every piece ran.
      if (row.role == 0) {
        EXPECT_TRUE(raw.OutputEqualsInput(4096));
      }
      EXPECT_EQ(raw.Count(4096), 0) << "second long block";
      EXPECT_EQ(raw.Count(513), 0);
      EXPECT_EQ(raw.Count(512), 0) << "back to the promised size";
    }
  }
}

// A Receiver that follows a Sender of this process on a running timeline takes the Sender's
// values cell by cell: the timeline's stamps on the Sender's side and its cells on the
// Receiver's allocate nothing either, at any block size.
TEST_F(AllocTest, TimelinePathsAllocateNothing) {
  for (bool use64 : {false, true}) {
    SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
    RemoveSegment();
    auto sender = MakePlugin(*mModule, 48000, 4096, use64);
    auto receiver = MakePlugin(*mModule, 48000, 4096, use64);
    ASSERT_TRUE(sender && receiver);
    ChunkFields send{"Kick", "", 720, 320, {1.0, 5.0, 80.0, 0.0, 0.0}};
    ChunkFields receive{"Pad", "Kick", 720, 320, {1.0, 5.0, 80.0, 0.0, 1.0}};
    ASSERT_TRUE(sender->SetState(WithBypass(CurrentChunk(send))));
    ASSERT_TRUE(receiver->SetState(WithBypass(CurrentChunk(receive))));
    RawProcess s(*sender, use64), r(*receiver, use64);
    s.UseTimeline();
    r.UseTimeline();
    for (int n : {1, 2, 3, 31, 64, 100, 511, 512, 1024, 2047, 2048, 2049, 3001, 4096}) {
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(s.Count(n), 0) << "Sender, block of " << n;
        ASSERT_EQ(r.Count(n), 0) << "Receiver, block of " << n;
      }
    }
  }
}
