#pragma once
// The channel layouts a plug-in offers, as Config::channelIOStr spells them. Every format
// adapter sizes its buses and the pointer tables it hands to ProcessBlock from these.
#include <vector>

namespace iplug {

// One "in-out" option of Config::channelIOStr ("a.b" = main.side-chain inputs).
struct ChannelIO {
  int in = 0;
  int sidechain = 0;
  int out = 0;
};

// The options in order; a malformed option ends the list (what came before it is kept).
std::vector<ChannelIO> ParseChannelIO(const char* channelIOStr);

// The widest of every option: the channels a plug-in must be able to take at once.
ChannelIO WidestChannelIO(const std::vector<ChannelIO>& options);

}  // namespace iplug
