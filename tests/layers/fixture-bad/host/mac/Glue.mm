#import "host/WindowGlue.h"
#import "engine/Dsp.h"
