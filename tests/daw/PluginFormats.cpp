#include "PluginFormat.h"
#include "Vst3Format.h"

namespace ondrel_daw {

std::vector<PluginFormat*> PluginFormats() {
  static Vst3Format vst3;
  return {&vst3};
}

}  // namespace ondrel_daw
