#import "host/WindowGlue.h"
#import <Cocoa/Cocoa.h>
