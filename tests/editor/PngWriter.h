#pragma once
// A minimal PNG encoder (8-bit RGB, no interlace) for the screenshots the editor tests
// keep as artifacts. zlib does the compression.
#include <cstdint>
#include <string>
#include <vector>

namespace edtest {
// rgb: width * height * 3 bytes, rows top to bottom. False when the file cannot be written.
bool WritePngRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
}  // namespace edtest
