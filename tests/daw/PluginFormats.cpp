/*
 * Hands out pointers to function-local statics, so callers never own or delete them.
 */
#include "Lv2Format.h"
#include "PluginFormat.h"
#include "Vst3Format.h"

namespace ondrel_daw {

std::vector<PluginFormat*> PluginFormats() {
  static Vst3Format vst3;
  static Lv2Format lv2;
  return {&vst3, &lv2};
}

}  // namespace ondrel_daw
