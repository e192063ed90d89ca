#include "editor/Panel.h"
#include "nanovg.h"
#include "generated_font.h"
