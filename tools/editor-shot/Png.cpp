/*
 * Turns an RGB pixel buffer into a PNG held entirely in memory, then puts it on disk in one step.
 * Each row is filtered against the unfiltered row above it and appended to one buffer, which zlib
 * compresses into a single IDAT chunk. Chunks are appended in the order signature, IHDR, IDAT,
 * IEND. Failures return false with a reason in err.
 */
#include "tools/editor-shot/Png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shot {
namespace {

// Most significant byte first, as PNG requires: 720 (0x2D0) becomes 00 00 02 D0.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char tag[4], const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length field, because the CRC covers the tag and data but not the length.
  const size_t bodyStart = out.size();
  out.insert(out.end(), tag, tag + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, static_cast<uint32_t>(
                  crc32(0L, out.data() + bodyStart, static_cast<uInt>(out.size() - bodyStart))));
}

// Picks the neighbour closest to a + b - c. Ties must resolve in the order a, b, c, or decoders
// would predict differently. With a=10, b=20, c=15 the distances are 5, 5, 0, so c wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The five filters of one row; the one whose output has the smallest sum of magnitudes
// (bytes read as signed) is kept, the usual heuristic that deflate rewards.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t len, std::vector<uint8_t>& out) {
  constexpr size_t bpp = 3;
  std::vector<uint8_t> best, trial(len);
  long bestCost = -1;
  uint8_t bestType = 0;
  for (uint8_t type = 0; type < 5; ++type) {
    long cost = 0;
    for (size_t i = 0; i < len; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prev != nullptr ? prev[i] : 0;
      const int c = (prev != nullptr && i >= bpp) ? prev[i - bpp] : 0;
      int predicted = 0;
      switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
      }
      // Wraps modulo 256, which the decoder's addition undoes: 2 - 5 is stored as 253 and costs 3,
      // being read as -3.
      trial[i] = static_cast<uint8_t>(row[i] - predicted);
      cost += std::abs(static_cast<int>(static_cast<int8_t>(trial[i])));
    }
    // The negative start value accepts type 0 first; the strict comparison then keeps the lower
    // type on a tie.
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      bestType = type;
      best = trial;
    }
  }
  out.push_back(bestType);
  out.insert(out.end(), best.begin(), best.end());
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& err) {
  const size_t stride = static_cast<size_t>(width) * 3;
  if (width <= 0 || height <= 0 || rgb.size() != stride * static_cast<size_t>(height)) {
    err = "no image to write";
    return false;
  }
  std::vector<uint8_t> raw;
  // One extra byte per row holds the filter type.
  raw.reserve(static_cast<size_t>(height) * (stride + 1));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgb.data() + static_cast<size_t>(y) * stride;
    FilterRow(row, y > 0 ? row - stride : nullptr, stride, raw);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    err = "compression failed";
    return false;
  }
  // compress2 replaced the capacity in packedSize with the actual length.
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutU32(ihdr, static_cast<uint32_t>(width));
  PutU32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(),
              {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, progressive off
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});

  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    err = "cannot create '" + temp + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Closing flushes buffered bytes, so a full disk may show up only here.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    err = "cannot write '" + temp + "'";
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    err = "cannot replace '" + path + "': " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace shot
