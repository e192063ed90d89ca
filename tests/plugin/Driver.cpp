// A host process for cross-process tests: loads the bundle and runs its instances on
// command, one line in, one line out.
//
//   new <rate> <maxBlock> <use64>       -> ok <index>
//   setstate <i> <hex>                  -> ok <1|0>
//   getstate <i>                        -> ok <hex>
//   proc <i> <n> <zero|ones|burst> <0|1> -> ok [left output values when 1]
//   timeline <i> <start>                -> ok   (a running transport from then on)
//   del <i>                             -> ok
// End of input (or "quit") destroys the instances and exits 0.
#include "tests/plugin/Support.h"

#include <cstdio>
#include <iostream>
#include <sstream>

using namespace ondrel;

namespace {

void Reply(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::string err;
  auto module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
  if (!module) {
    Reply("err load " + err);
    return 1;
  }
  std::vector<std::unique_ptr<vst3host::Plugin>> plugins;
  std::vector<bool> is64;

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
      auto p = vst3host::Plugin::Create(*module, &err);
      if (!p || !p->Setup(rate, maxBlock, use64 != 0)) {
        Reply("err create " + err);
        continue;
      }
      plugins.push_back(std::move(p));
      is64.push_back(use64 != 0);
      Reply("ok " + std::to_string(plugins.size() - 1));
      continue;
    }
    size_t i = 0;
    in >> i;
    if (i >= plugins.size() || !plugins[i]) {
      Reply("err no instance");
      continue;
    }
    vst3host::Plugin& p = *plugins[i];
    if (cmd == "setstate") {
      std::string hex;
      in >> hex;
      Reply(std::string("ok ") + (p.SetState(ondrel_test::FromHex(hex)) ? "1" : "0"));
    } else if (cmd == "getstate") {
      Reply("ok " + ondrel_test::ToHex(p.GetState()));
    } else if (cmd == "proc") {
      int n = 0, print = 0;
      std::string kind;
      in >> n >> kind >> print;
      std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        const double v = kind == "ones" ? 1.0 : (kind == "burst" && k < 96) ? 1.0 : 0.0;
        l[static_cast<size_t>(k)] = r[static_cast<size_t>(k)] = v;
      }
      std::vector<double> ol(l.size()), orr(r.size());
      bool ok;
      if (is64[i]) {
        double* inb[2] = {l.data(), r.data()};
        double* outb[2] = {ol.data(), orr.data()};
        ok = p.Process64(inb, outb, n);
      } else {
        std::vector<float> fl(l.begin(), l.end()), fr(r.begin(), r.end()), gl(l.size()),
            gr(r.size());
        float* inb[2] = {fl.data(), fr.data()};
        float* outb[2] = {gl.data(), gr.data()};
        ok = p.Process(inb, outb, n);
        for (size_t k = 0; k < gl.size(); ++k) ol[k] = gl[k];
      }
      std::string out = ok ? "ok" : "err process";
      if (ok && print) {
        char buf[40];
        for (double v : ol) {
          std::snprintf(buf, sizeof buf, " %.9g", v);
          out += buf;
        }
      }
      Reply(out);
    } else if (cmd == "timeline") {
      long long start = 0;
      in >> start;
      p.SetTimeline(vst3host::Timeline::Running(start));
      Reply("ok");
    } else if (cmd == "del") {
      plugins[i].reset();
      Reply("ok");
    } else {
      Reply("err unknown command");
    }
  }
  plugins.clear();
  return 0;
}
