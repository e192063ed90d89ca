/*
 * Builds the preset file in memory one byte at a time, so host byte order and struct padding can't
 * affect it. Offsets come from the fixed header size and the state's length.
 */
#include "Vst3Preset.h"

#include <cstdio>

namespace ondrel_daw {

namespace {

// The char[5] parameter accepts a four-letter literal; its terminator is not written.
void PutId(std::vector<uint8_t>& out, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

template <typename T>
void PutLittleEndian(std::vector<uint8_t>& out, T v) {
  // Lowest byte first: an int32_t of 1 becomes 01 00 00 00.
  for (size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

}  // namespace

std::string Vst3ClassIdText(const std::array<uint8_t, 16>& cid) {
  std::string text;
  for (uint8_t b : cid) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  return text;
}

std::vector<uint8_t> Vst3PresetFile(const std::string& classIdText,
                                    const std::vector<uint8_t>& componentState) {
  constexpr int64_t kHeaderSize = 4 + 4 + 32 + 8;
  std::vector<uint8_t> file;
  file.reserve(static_cast<size_t>(kHeaderSize) + componentState.size() + 4 + 4 + 20);
  PutId(file, "VST3");
  PutLittleEndian<int32_t>(file, 1);
  std::string id = classIdText;
  // Keeps the id at exactly 32 bytes, which kHeaderSize and both offsets rely on.
  id.resize(32, '0');
  file.insert(file.end(), id.begin(), id.end());
  const auto stateSize = static_cast<int64_t>(componentState.size());
  // With 100 bytes of state, the list starts at 48 + 100 = 148.
  PutLittleEndian<int64_t>(file, kHeaderSize + stateSize);
  file.insert(file.end(), componentState.begin(), componentState.end());
  PutId(file, "List");
  PutLittleEndian<int32_t>(file, 1);
  PutId(file, "Comp");
  PutLittleEndian<int64_t>(file, kHeaderSize);
  PutLittleEndian<int64_t>(file, stateSize);
  return file;
}

}  // namespace ondrel_daw
