#pragma once
// A VST3 preset file (.vstpreset), as hosts read it from their preset folders:
//   'VST3', int32 version 1, the class id as 32 ASCII hex digits, int64 offset of the chunk
//   list; then the chunks ('Comp': exactly the bytes the component's getState wrote); then
//   the list: 'List', int32 count, and per chunk its id, int64 offset and int64 size.
// Integers are little-endian.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel_daw {

// The class id as the preset header and hosts spell it: the 16 bytes in order, upper-case.
std::string Vst3ClassIdText(const std::array<uint8_t, 16>& cid);

std::vector<uint8_t> Vst3PresetFile(const std::string& classIdText,
                                    const std::vector<uint8_t>& componentState);

}  // namespace ondrel_daw
