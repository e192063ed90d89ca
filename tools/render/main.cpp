// ondrel-render: renders a Sender track and a Receiver track through the Ondrel VST3
// bundle and writes the pumped Receiver, optionally with the other tracks and a plot.
#include "tools/render/Cli.h"

int main(int argc, char** argv) {
  return render::RunCli(std::vector<std::string>(argv, argv + argc));
}
