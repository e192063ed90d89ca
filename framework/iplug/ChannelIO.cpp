/*
 * Scans a layout string once from left to right into a list of options, which can then be folded
 * into per-field maxima.
 */
#include "framework/iplug/ChannelIO.h"

#include <algorithm>
#include <cstdlib>

namespace iplug {

std::vector<ChannelIO> ParseChannelIO(const char* str) {
  std::vector<ChannelIO> out;
  if (!str) return out;
  const char* p = str;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    ChannelIO io;
    char* end = nullptr;
    io.in = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    if (*p == '.') {
      io.sidechain = static_cast<int>(std::strtol(p + 1, &end, 10));
      p = end;
    }
    if (*p != '-') break;  // malformed from here on: keep what was read
    io.out = static_cast<int>(std::strtol(p + 1, &end, 10));
    if (end == p + 1) break;
    p = end;
    // A well-formed option without outputs, such as 2-0, is skipped but does not end the scan.
    if (io.in >= 0 && io.sidechain >= 0 && io.out > 0) out.push_back(io);
    while (*p && *p != ' ') ++p;
  }
  return out;
}

ChannelIO WidestChannelIO(const std::vector<ChannelIO>& options) {
  ChannelIO widest;
  for (const auto& io : options) {
    // Each field grows on its own: 1-2 and 4-1 give 4 in, 2 out, a pair neither option offers; an
    // empty list gives zeros.
    widest.in = std::max(widest.in, io.in);
    widest.sidechain = std::max(widest.sidechain, io.sidechain);
    widest.out = std::max(widest.out, io.out);
  }
  return widest;
}

}  // namespace iplug
