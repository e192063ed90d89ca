#pragma once
// The whole of ondrel-render behind its command line. It lives in the library so that the
// benchmark runs exactly what a user runs, from file decode to the written files.
#include <string>
#include <vector>

namespace render {

struct CliRun {
  // The former tool's ways (decode, buffers, files written in turn, PNG encoding), for
  // the benchmark's side-by-side figures only.
  bool legacyBuffers = false;
};

// One invocation; args[0] is the program name. Returns the process exit status.
int RunCli(const std::vector<std::string>& args, const CliRun& how = {});

}  // namespace render
