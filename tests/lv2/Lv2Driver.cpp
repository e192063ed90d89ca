// An LV2 host process for cross-process tests: loads Ondrel.lv2 through lilv and runs its
// instances on command, with the line protocol of the VST3 test driver (tests/plugin), so a
// test can put either format on either side of a link.
//
//   new <rate> <maxBlock> <use64>       -> ok <index>   (LV2 audio is 32-bit: use64 is ignored)
//   setstate <i> <hex>                  -> ok <1|0>     (the chunk; the ports follow it)
//   getstate <i>                        -> ok <hex>     (the chunk)
//   proc <i> <n> <zero|ones|burst> <0|1> -> ok [left output values when 1]
//   timeline <i> <start>                -> ok   (a running transport from then on)
//   del <i>                             -> ok
// End of input (or "quit") destroys the instances and exits 0.
#include "tests/lv2/Support.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

void Reply(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Hosted {
  std::unique_ptr<lv2host::Instance> inst;
  bool timeline = false;
  int64_t frame = 0;
};

constexpr size_t kParamsAt = 144;

}  // namespace

int main() {
  std::string err;
  auto world = lv2host::World::Load(ONDREL_LV2_BUNDLE_DIR, &err);
  if (!world) {
    Reply("err load " + err);
    return 1;
  }
  std::vector<Hosted> hosted;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit") break;
    if (cmd == "new") {
      double rate = 48000;
      int maxBlock = 4096, use64 = 0;
      in >> rate >> maxBlock >> use64;
      auto inst = lv2host::Instance::Create(*world, {rate, maxBlock, 0, true}, &err);
      if (!inst) {
        Reply("err create " + err);
        continue;
      }
      hosted.push_back({std::move(inst)});
      Reply("ok " + std::to_string(hosted.size() - 1));
      continue;
    }
    size_t i = 0;
    in >> i;
    if (i >= hosted.size() || !hosted[i].inst) {
      Reply("err no instance");
      continue;
    }
    lv2host::Instance& p = *hosted[i].inst;
    if (cmd == "setstate") {
      std::string hex;
      in >> hex;
      const std::vector<uint8_t> bytes = ondrel_test::FromHex(hex);
      const bool ok = p.RestoreChunk(bytes) == LV2_STATE_SUCCESS;
      // A host restores the ports with the state; here they come from the chunk itself.
      for (int k = 0; ok && k < p.NumParams(); ++k) {
        double v = 0;
        if (bytes.size() < kParamsAt + 8 * static_cast<size_t>(k + 1)) break;
        std::memcpy(&v, bytes.data() + kParamsAt + 8 * static_cast<size_t>(k), 8);
        p.SetControl(4u + static_cast<uint32_t>(k), static_cast<float>(v));
      }
      Reply(std::string("ok ") + (ok ? "1" : "0"));
    } else if (cmd == "getstate") {
      std::vector<uint8_t> chunk;
      Reply(p.SaveChunk(chunk) ? "ok " + ondrel_test::ToHex(chunk) : "err save");
    } else if (cmd == "proc") {
      int n = 0, print = 0;
      std::string kind;
      in >> n >> kind >> print;
      if (n < 0) {
        Reply("err length");
        continue;
      }
      std::vector<float> l(static_cast<size_t>(n)), ol(l.size()), orr(l.size());
      for (int k = 0; k < n; ++k)
        l[static_cast<size_t>(k)] = kind == "ones"                ? 1.0f
                                    : (kind == "burst" && k < 96) ? 1.0f
                                                                  : 0.0f;
      if (hosted[i].timeline) {
        p.AddPosition(hosted[i].frame, 1.0f);
        hosted[i].frame += n;
      }
      p.ConnectAudio(l.data(), l.data(), ol.data(), orr.data());
      p.Run(static_cast<uint32_t>(n));
      std::string out = "ok";
      if (print) {
        char buf[40];
        for (float v : ol) {
          std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(v));
          out += buf;
        }
      }
      Reply(out);
    } else if (cmd == "timeline") {
      long long start = 0;
      in >> start;
      hosted[i].timeline = true;
      hosted[i].frame = start;
      Reply("ok");
    } else if (cmd == "del") {
      hosted[i].inst.reset();
      Reply("ok");
    } else {
      Reply("err unknown command");
    }
  }
  hosted.clear();
  return 0;
}
