// Force-included (-include) by the compile check of host/mac/*.mm against GNUstep, and by
// nothing else. Declares exactly the Apple calls GNUstep 0.29 lacks, with Apple's
// signatures, so the check sees every other call against real AppKit headers. A Mac build
// gets all of these from the SDK and never sees this file.
#pragma once
#import <AppKit/AppKit.h>

@interface NSView (OndrelAppleOnly)
- (NSRect)convertRectToBacking:(NSRect)rect;  // -[NSView convertRectToBacking:] (10.7)
- (void)setWantsLayer:(BOOL)flag;             // -[NSView setWantsLayer:] (10.5)
@end

@interface NSAlert (OndrelAppleOnly)
- (void)setAccessoryView:(NSView*)view;  // -[NSAlert setAccessoryView:] (10.5)
@end

// CoreFoundation's run-loop timers (CFRunLoop.h, CFDate.h, CFBase.h).
extern "C" {
typedef const struct __CFAllocator* CFAllocatorRef;  // CFAllocatorRef
typedef struct __CFRunLoop* CFRunLoopRef;            // CFRunLoopRef
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;  // CFRunLoopTimerRef
typedef const struct __CFString* CFStringRef;        // CFStringRef
typedef const void* CFTypeRef;                       // CFTypeRef
typedef double CFTimeInterval;                       // CFTimeInterval
typedef CFTimeInterval CFAbsoluteTime;               // CFAbsoluteTime
typedef unsigned long CFOptionFlags;                 // CFOptionFlags
typedef long CFIndex;                                // CFIndex
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer,
                                       void* info);  // CFRunLoopTimerCallBack
typedef struct {                                     // CFRunLoopTimerContext
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
} CFRunLoopTimerContext;
extern const CFAllocatorRef kCFAllocatorDefault;  // kCFAllocatorDefault
extern const CFStringRef kCFRunLoopCommonModes;   // kCFRunLoopCommonModes
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);    // CFAbsoluteTimeGetCurrent
CFRunLoopRef CFRunLoopGetMain(void);              // CFRunLoopGetMain
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);  // CFRunLoopTimerCreate
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer,
                       CFStringRef mode);                // CFRunLoopAddTimer
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);  // CFRunLoopTimerInvalidate
void CFRelease(CFTypeRef cf);                            // CFRelease
}
