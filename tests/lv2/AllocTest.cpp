// run() allocates nothing, whatever the run length and the block lengths the host announced,
// with a time:Position and a changed control port in every run. This executable replaces
// malloc and its relatives; the bundle, loaded into it by lilv, allocates through the same
// symbols, so every allocation made inside run() on this thread is counted. Restoring a
// state, which must allocate inside the bundle, proves that the hook sees the bundle.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"
#include "tests/support/AllocationCount.h"

#include <cstddef>
#include <cstdlib>

using namespace ondrel_test;

namespace {

constexpr size_t kMax = 8192;

// Drives one instance as a host's audio thread would: buffers, ports and the position are
// prepared beforehand; only run() itself is counted.
class RawRuns {
 public:
  explicit RawRuns(lv2host::Instance& inst) : mInst(inst), mMix(Lv2Ports(inst).mix) {
    for (auto* v : {&mInL, &mInR, &mOutL, &mOutR}) v->assign(kMax, 0.0f);
    for (size_t i = 0; i < kMax; ++i) {
      mInL[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
      mInR[i] = (i % 500 < 20) ? 0.9f : 0.0f;
    }
    mInst.ConnectAudio(mInL.data(), mInR.data(), mOutL.data(), mOutR.data());
  }

  long Count(uint32_t n) {
    mInst.ClearEvents();
    mInst.AddPosition(mFrame, 1.0f);
    mFrame += n;
    mInst.SetControl(mMix, (++mRuns % 2) ? -6.0f : -5.0f);  // a parameter change every run
    ArmAllocationCount();
    mInst.RawRun(n);
    const long allocations = DisarmAllocationCount();
    return allocations;
  }

  bool OutputEqualsInput(uint32_t n) const {
    return std::equal(mInL.begin(), mInL.begin() + n, mOutL.begin()) &&
           std::equal(mInR.begin(), mInR.begin() + n, mOutR.begin());
  }

 private:
  lv2host::Instance& mInst;
  uint32_t mMix;
  int64_t mFrame = 0;
  int mRuns = 0;
  std::vector<float> mInL, mInR, mOutL, mOutR;
};

class Lv2AllocTest : public Lv2WorldTest {
 protected:
  struct Row {
    const char* what;
    int role;
    const char* peerName;
  };
  static constexpr Row kRows[] = {
      {"Sender", ondrel::kRoleSender, ""},
      {"Receiver linked", ondrel::kRoleReceiver, "Peer"},
      {"Both linked", ondrel::kRoleBoth, "Peer"},
      {"Both, peer never found", ondrel::kRoleBoth, "Nobody"},
  };

  void SetUp() override {
    Lv2WorldTest::SetUp();
    if (HasFatalFailure()) return;
    // A live peer (the receiver reads it every run) and a name that never turns up (the
    // repair by name runs every run): every registry path of the audio thread is taken.
    ASSERT_TRUE(OpenSendingPeer(mPeer, "Peer", 0.5f));
  }
  void TearDown() override {
    mPeer.ReleaseSlot();
    Lv2WorldTest::TearDown();
  }

  std::unique_ptr<lv2host::Instance> Make(const Row& row, const lv2host::Setup& setup) {
    auto inst = MakeLv2(*mWorld, setup);
    if (!inst) return inst;
    ChunkFields f{"", row.peerName, 720, 320, {1.0, 5.0, 80.0, 0.0, static_cast<double>(row.role)}};
    EXPECT_EQ(inst->RestoreChunk(CurrentChunk(f)), LV2_STATE_SUCCESS);
    inst->SetControl(Lv2Ports(*inst).role, static_cast<float>(row.role));
    return inst;
  }

  long CountRestore(lv2host::Instance& inst, const Row& row) {
    ChunkFields f{"", row.peerName, 720, 320, {1.0, 5.0, 80.0, 0.0, static_cast<double>(row.role)}};
    const std::vector<uint8_t> bytes = CurrentChunk(f);
    ArmAllocationCount();
    const LV2_State_Status s = inst.RestoreChunk(bytes);
    const long allocations = DisarmAllocationCount();
    EXPECT_EQ(s, LV2_STATE_SUCCESS);
    return allocations;
  }

  ondrel::OndrelSHM mPeer;
};

}  // namespace

TEST_F(Lv2AllocTest, RunAllocatesNothingAtAnyLength) {
  const struct {
    const char* what;
    lv2host::Setup setup;
  } setups[] = {
      {"max 8192", {48000, 8192, 0, true}},
      {"max 512: longer runs in pieces", {48000, 512, 0, true}},
      {"no block options", {48000, 0, 0, true}},
  };
  for (const auto& s : setups) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(s.what) + ", " + row.what);
      auto inst = Make(row, s.setup);
      ASSERT_TRUE(inst);
      RawRuns raw(*inst);
      for (uint32_t n = 1; n <= 2048; ++n) ASSERT_EQ(raw.Count(n), 0) << "run of " << n;
      EXPECT_EQ(raw.Count(0), 0);
      for (uint32_t n : {2049u, 3001u, 4095u, 4096u, 8192u}) {
        EXPECT_EQ(raw.Count(n), 0) << "run of " << n;
        // A Sender passes its input through, so the output shows every piece ran.
        if (row.role == ondrel::kRoleSender) {
          EXPECT_TRUE(raw.OutputEqualsInput(n)) << "run of " << n;
        }
      }
      EXPECT_GT(CountRestore(*inst, row), 0) << "the hook must see the bundle's allocations";
    }
  }
}
