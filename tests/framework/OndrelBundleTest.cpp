// What the framework presents to a host about the real product bundle: the exported
// symbols, the buses from its channel configurations, parameter text both ways, the
// framework's bypass around a plug-in that would change the audio, and the state
// (the plug-in's chunk followed by the bypass word).
#include "tools/vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::MemoryStream;

namespace {

// Parameter ID through which the tests switch the bypass on and off. It is separate from the IDs 0
// to 4 used for the plug-in's own parameters.
constexpr ParamID kBypassId = 0x42797073;
// Bytes of plug-in chunk at the front of the state. The bypass word starts at this offset, so a
// full state is 184 + 4 = 188 bytes.
constexpr size_t kChunkSize = 184;

// Runs nm on the library and collects the third column of its output. If popen fails the set stays
// empty, which makes the caller's comparison fail instead of passing by accident.
std::set<std::string> DefinedDynamicSymbols(const std::string& so) {
  std::set<std::string> names;
  const std::string cmd = "nm -D --defined-only '" + so + "' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return names;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    std::istringstream ss(line);
    std::string addr, type, name;
    if (ss >> addr >> type >> name) names.insert(name);
  }
  // nm's error text is discarded, so its exit status is what reveals a missing or unreadable
  // library.
  EXPECT_EQ(pclose(f), 0) << cmd;
  return names;
}

TEST(Bundles, ExportExactlyTheThreeEntryPoints) {
  const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
  const std::string bundles[] = {
      std::string(ONDREL_BUNDLE_DIR) + "/Contents/x86_64-linux/Ondrel.so",
      std::string(FW_PROBE_BUNDLE_DIR) + "/Contents/x86_64-linux/FwProbe.so"};
  // Set equality fails on an extra exported symbol as well as on a missing one.
  for (const auto& so : bundles) EXPECT_EQ(DefinedDynamicSymbols(so), expected) << so;
}

// Gives each test its own loaded module and plug-in instance. A fatal assertion in SetUp keeps the
// test body from running with a null pointer.
struct OndrelFixture : ::testing::Test {
  void SetUp() override {
    std::string err;
    mod = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
    ASSERT_TRUE(mod) << err;
    plug = vst3host::Plugin::Create(*mod, &err);
    ASSERT_TRUE(plug) << err;
  }
  // The instance runs code from the module, so it has to go before the module does.
  void TearDown() override { plug.reset(); }
  std::unique_ptr<vst3host::Module> mod;
  std::unique_ptr<vst3host::Plugin> plug;
};

TEST_F(OndrelFixture, BusesFromTheChannelConfigurations) {
  IComponent* c = plug->Component();
  ASSERT_EQ(c->getBusCount(kAudio, kInput), 2);
  ASSERT_EQ(c->getBusCount(kAudio, kOutput), 1);
  BusInfo in{}, side{}, out{};
  ASSERT_EQ(c->getBusInfo(kAudio, kInput, 0, in), kResultOk);
  ASSERT_EQ(c->getBusInfo(kAudio, kInput, 1, side), kResultOk);
  ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, out), kResultOk);
  EXPECT_EQ(in.busType, kMain);
  EXPECT_EQ(side.busType, kAux);
  EXPECT_EQ(out.busType, kMain);
  // Three stereo buses give 2 + 2 + 2 = 6.
  EXPECT_EQ(in.channelCount + side.channelCount + out.channelCount, 6);
  EXPECT_EQ(side.flags & BusInfo::kDefaultActive, 0u);

  using namespace SpeakerArr;
  // Stereo is accepted with or without the second input bus; an all-mono layout must be refused.
  SpeakerArrangement ins2[2] = {kStereo, kStereo}, ins1[1] = {kStereo}, mono[2] = {kMono, kMono};
  SpeakerArrangement outs[1] = {kStereo}, monoOut[1] = {kMono};
  EXPECT_EQ(plug->Processor()->setBusArrangements(ins2, 2, outs, 1), kResultOk);
  EXPECT_EQ(plug->Processor()->setBusArrangements(ins1, 1, outs, 1), kResultOk);
  EXPECT_EQ(plug->Processor()->setBusArrangements(mono, 2, monoOut, 1), kResultFalse);
}

TEST_F(OndrelFixture, ParameterTextBothWays) {
  EXPECT_EQ(plug->ParamInfo(4).flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
  EXPECT_EQ(plug->ParamInfo(0).flags, ParameterInfo::kCanAutomate);
  struct Row {
    ParamID id;
    const char* text;
    double norm;
  };
  // The list parameter spreads three entries evenly over 0 to 1. For ID 3, -24 maps to 0 and 12 to
  // 0.75, which fits a linear range of 48: (12 + 24) / 48. The unit may be present or left out.
  const Row rows[] = {{4, "Sender", 0.0},       {4, "Receiver", 0.5}, {4, "Both", 1.0},
                      {1, "50.1", 50.0 / 99.9}, {3, "-24", 0.0},      {3, "12 dB", 0.75}};
  for (const auto& r : rows) {
    // Starts outside the normalized range, so a call that reports success without writing a value
    // is caught.
    double v = -1;
    ASSERT_TRUE(plug->ParamValueFromString(r.id, r.text, &v)) << r.text;
    EXPECT_NEAR(v, r.norm, 1e-12) << r.text;
    // And back: a value on the step grid shows as text that reads back to it exactly.
    std::string shown = plug->ParamString(r.id, v);
    double again = -1;
    ASSERT_TRUE(plug->ParamValueFromString(r.id, shown, &again)) << shown;
    EXPECT_NEAR(again, v, 1e-12) << shown;
  }
  double v = -1;
  EXPECT_FALSE(plug->ParamValueFromString(4, "Nobody", &v));
}

TEST_F(OndrelFixture, BypassPassesAudioUnchangedInBothSampleSizes) {
  // Receiver at -24 dB would scale the audio down; bypassed, it must not touch it.
  for (bool use64 : {false, true}) {
    SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
    ASSERT_TRUE(plug->Setup(48000, 256, use64));
    ASSERT_TRUE(plug->SetParamNormalized(4, 0.5));
    ASSERT_TRUE(plug->SetParamNormalized(3, 0.0));
    const int n = 256;
    std::vector<double> l(n), r(n), ol(n), orr(n);
    for (int i = 0; i < n; ++i) {
      // These values need double precision, so a 64-bit path that passed through float would fail
      // the exact comparison below.
      l[size_t(i)] = 0.5 * std::sin(0.01 * i) + 1e-9 * i;
      r[size_t(i)] = -0.25 * std::cos(0.02 * i);
    }
    std::vector<float> fl(l.begin(), l.end()), fr(r.begin(), r.end()), fol(n), forr(n);
    // Feeds the same input block on every call and overwrites the output, so the checks see only
    // the last block.
    auto run = [&]() {
      if (use64) {
        double* ins[2] = {l.data(), r.data()};
        double* outs[2] = {ol.data(), orr.data()};
        return plug->Process64(ins, outs, n);
      }
      float* ins[2] = {fl.data(), fr.data()};
      float* outs[2] = {fol.data(), forr.data()};
      return plug->Process(ins, outs, n);
    };
    ASSERT_TRUE(plug->SetParamNormalized(kBypassId, 1.0));
    // 20 blocks of 256 samples are about 107 ms at 48 kHz, which leaves room for a gradual switch
    // before the output is compared.
    for (int block = 0; block < 20; ++block) ASSERT_TRUE(run());
    if (use64) {
      EXPECT_EQ(ol, l);
      EXPECT_EQ(orr, r);
    } else {
      EXPECT_EQ(fol, fl);
      EXPECT_EQ(forr, fr);
    }
    ASSERT_TRUE(plug->SetParamNormalized(kBypassId, 0.0));
    for (int block = 0; block < 20; ++block) ASSERT_TRUE(run());
    // The source at index 255 is 0.5 * sin(2.55), about 0.279, so the output must fall below about
    // 0.139. A gain of -24 dB, about 0.063, would give roughly 0.018.
    const double last = use64 ? ol[n - 1] : fol[n - 1];
    const double src = use64 ? l[n - 1] : fl[n - 1];
    EXPECT_LT(std::fabs(last), 0.5 * std::fabs(src));  // the plug-in is really at work again
  }
}

TEST_F(OndrelFixture, StateIsTheChunkFollowedByTheBypassWord) {
  ASSERT_TRUE(plug->SetParamNormalized(2, 0.25));
  ASSERT_TRUE(plug->SetParamNormalized(4, 0.0));
  ASSERT_TRUE(plug->SetParamNormalized(kBypassId, 1.0));
  const std::vector<uint8_t> s = plug->GetState();
  // Fatal on a wrong size, because the comparisons below read at fixed offsets.
  ASSERT_EQ(s.size(), kChunkSize + 4);
  const uint8_t magic[4] = {0x47, 0x50, 0x44, 0x4F};
  EXPECT_EQ(0, std::memcmp(s.data(), magic, 4));
  // The bypass word is a 32-bit 1 with its low byte first.
  const uint8_t one[4] = {1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(s.data() + kChunkSize, one, 4));

  for (bool viaController : {false, true}) {
    SCOPED_TRACE(viaController ? "setComponentState" : "setState");
    std::string err;
    // A fresh instance, so the values checked below must come from the stream and not from earlier
    // calls on plug.
    auto other = vst3host::Plugin::Create(*mod, &err);
    ASSERT_TRUE(other) << err;
    auto stream = MemoryStream::Make(s);
    // With at most 50 bytes per read, the 188 bytes take at least four reads, so restoring must
    // cope with short reads.
    stream->SetMaxReadChunk(50);
    const tresult r = viaController ? other->Controller()->setComponentState(stream.get())
                                    : other->Component()->setState(stream.get());
    ASSERT_EQ(r, kResultOk);
    EXPECT_DOUBLE_EQ(other->GetParamNormalized(2), plug->GetParamNormalized(2));
    EXPECT_EQ(other->GetParamNormalized(4), 0.0);
    EXPECT_EQ(other->GetParamNormalized(kBypassId), 1.0);
    const std::vector<uint8_t> back = other->GetState();
    ASSERT_EQ(back.size(), s.size());
    // Covers bytes 144 to 183, the end of the chunk; the bytes before them are not compared
    // between the two instances.
    EXPECT_EQ(0, std::memcmp(back.data() + 144, s.data() + 144, 40));  // the parameter block
    EXPECT_EQ(0, std::memcmp(back.data() + kChunkSize, one, 4));
  }

  // The plug-in's chunk alone (no bypass word) restores, unbypassed.
  std::vector<uint8_t> chunkOnly(s.begin(), s.begin() + kChunkSize);
  // plug is still bypassed here from the start of the test, so reading 0 afterwards shows that a
  // missing word clears the bypass and does not leave it as it was.
  ASSERT_TRUE(plug->SetState(chunkOnly));
  EXPECT_EQ(plug->GetParamNormalized(kBypassId), 0.0);
}

}  // namespace
