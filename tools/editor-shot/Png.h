#pragma once
// A small PNG encoder for documentation screenshots: 8-bit RGB, no interlace, a filter
// chosen per row, deflate at its best level. Panels of flat colour with anti-aliased text
// then stay well below 100 KB.
#include <cstdint>
#include <string>
#include <vector>

namespace shot {

// rgb: width * height * 3 bytes, rows top to bottom. Writes beside `path` first and
// renames, so a failed run never leaves a truncated image in place of a good one.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& err);

}  // namespace shot
