// The AppKit side of the window glue. The arithmetic (what to clamp, when a size is off
// its ratio, the viewport outputs) lives in MacGlueRules.h, where it is tested on every
// platform; this file only asks AppKit for rectangles and applies the answers.
//
// Manual reference counting: a view made here is returned with its one reference, and
// nothing here keeps one.
#import "host/mac/MacViewGlue.h"

#include "host/mac/MacGlueRules.h"

#include <cmath>

#if defined(__has_feature)
#if __has_feature(objc_arc)
#error "host/mac is written for manual retain/release; build it with -fno-objc-arc"
#endif
#endif

using ondrel::glue::mac::kAutoresizeFill;
using ondrel::glue::mac::Rect;
using ondrel::glue::mac::RoundPixels;

@implementation ODAUWrapperView
@end

namespace ondrel {

namespace {

void Zero(int* p) {
  if (p) *p = 0;
}

Rect FromNS(NSRect r) {
  Rect out;
  out.x = r.origin.x;
  out.y = r.origin.y;
  out.w = r.size.width;
  out.h = r.size.height;
  return out;
}

NSRect ToNS(const Rect& r) { return NSMakeRect(r.x, r.y, r.w, r.h); }

}  // namespace

ODAUWrapperView* MacCreateWrapperNSView(int width, int height) {
  if (width <= 0 || height <= 0) return nil;
  ODAUWrapperView* view = [[ODAUWrapperView alloc] initWithFrame:NSMakeRect(0, 0, width, height)];
  [view setAutoresizingMask:kAutoresizeFill];
  return view;
}

void MacFillSuperviewWithAutoresize(NSView* view) {
  NSView* parent = [view superview];
  if (!view || !parent) return;
  [view setAutoresizingMask:kAutoresizeFill];
  [parent setAutoresizingMask:kAutoresizeFill];
  // The host's container decides the editor's place; the parent follows it from now on.
  if (NSView* grandparent = [parent superview]) [parent setFrame:[grandparent bounds]];
  // Layer backing keeps the GL surface composited with the host's own layer-backed views.
  [parent setWantsLayer:YES];
  [view setWantsLayer:YES];
}

void MacMakeGLViewFillWrapper(NSView* view) {
  if (!view) return;
  [view setAutoresizingMask:kAutoresizeFill];
  if (NSView* gl = OD_FindGLView(view)) [gl setAutoresizingMask:kAutoresizeFill];
}

NSView* OD_FindGLView(NSView* view) {
  if (!view) return nil;
  for (NSView* sub in [view subviews]) {
    if ([sub isKindOfClass:[NSOpenGLView class]]) return sub;
  }
  return nil;
}

ODAUWrapperView* OD_FindAUHostView(NSView* view) {
  for (NSView* v = view; v; v = [v superview]) {
    if ([v isKindOfClass:[ODAUWrapperView class]]) return static_cast<ODAUWrapperView*>(v);
  }
  return nil;
}

BOOL MacIsAUHosted(NSView* view) { return OD_FindAUHostView(view) != nil; }

BOOL MacGLViewVisible(NSView* view, int* inWindow, int* backingW, int* backingH) {
  Zero(inWindow);
  Zero(backingW);
  Zero(backingH);
  NSView* gl = OD_FindGLView(view);
  if (!gl) return NO;
  const NSRect backing = [gl convertRectToBacking:[gl bounds]];
  if (backingW) *backingW = RoundPixels(backing.size.width);
  if (backingH) *backingH = RoundPixels(backing.size.height);
  NSWindow* window = [gl window];
  if (!window) return NO;
  if (inWindow) *inWindow = 1;
  return [window isVisible] && ![window isMiniaturized];
}

void MacRebindGL(NSView* view) {
  NSView* gl = OD_FindGLView(view);
  if (!gl) return;
  // The context keeps drawing to its old surface size and place until told otherwise.
  // No display is forced here: the tick re-binds on many ticks after a change, and the
  // editor already draws one new frame for the change by itself.
  [[static_cast<NSOpenGLView*>(gl) openGLContext] update];
}

BOOL MacVisibleBackingRect(NSView* view, int* x, int* y, int* w, int* h, int* topY) {
  Zero(x);
  Zero(y);
  Zero(w);
  Zero(h);
  Zero(topY);
  NSView* gl = OD_FindGLView(view);
  NSWindow* window = [gl window];
  if (!gl || !window) return NO;
  const NSRect visible = [gl visibleRect];
  if (NSIsEmptyRect(visible)) return NO;

  // A host may let its view hierarchy reach under the title bar; only the content area is
  // ever seen.
  Rect content;
  const NSRect contentRect = [window contentRectForFrameRect:[window frame]];
  if (contentRect.size.width > 0 && contentRect.size.height > 0) {
    const NSRect inWindow = NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height);
    content = FromNS([gl convertRect:inWindow fromView:nil]);
  }
  const Rect part = glue::mac::VisiblePart(FromNS(visible), content);

  const Rect partBacking = FromNS([gl convertRectToBacking:ToNS(part)]);
  const Rect boundsBacking = FromNS([gl convertRectToBacking:[gl bounds]]);
  glue::mac::BackingViewport vp;
  if (!glue::mac::ViewportFromBacking(partBacking, boundsBacking, &vp)) return NO;
  if (x) *x = vp.x;
  if (y) *y = vp.y;
  if (w) *w = vp.w;
  if (h) *h = vp.h;
  if (topY) *topY = vp.topY;
  return YES;
}

BOOL MacSurfaceBackingRect(NSView* view, int* w, int* h) {
  Zero(w);
  Zero(h);
  NSView* gl = OD_FindGLView(view);
  if (!gl || ![gl window]) return NO;
  const NSRect backing = [gl convertRectToBacking:[gl bounds]];
  if (!(backing.size.width > 0) || !(backing.size.height > 0)) return NO;
  if (w) *w = RoundPixels(backing.size.width);
  if (h) *h = RoundPixels(backing.size.height);
  return YES;
}

BOOL MacRatioTarget(NSView* view, int ratioW, int ratioH, int* width, int* height) {
  Zero(width);
  Zero(height);
  if (!view || ratioW <= 0 || ratioH <= 0) return NO;
  NSView* gl = OD_FindGLView(view);
  if (![(gl ? gl : view) window]) return NO;
  // As placed in the window: a scaled ancestor changes what the window shows.
  const NSRect placed = [view convertRect:[view bounds] toView:nil];
  double target = 0;
  if (!glue::mac::RatioTargetHeight(placed.size.width, placed.size.height, ratioW, ratioH,
                                    &target)) {
    return NO;
  }
  if (width) *width = RoundPixels(placed.size.width);
  if (height) *height = RoundPixels(target);
  return YES;
}

void MacClampWrapperToWindowContent(NSView* view) {
  NSView* parent = [view superview];
  NSWindow* window = [view window];
  if (!view || !parent || !window) return;
  const NSRect content = [window contentRectForFrameRect:[window frame]];
  const NSRect parentBounds = [parent bounds];
  const NSRect placed = [parent convertRect:parentBounds toView:nil];
  Rect target;
  if (!glue::mac::ClampTarget(FromNS(parentBounds), FromNS(placed), content.size.width,
                              content.size.height, FromNS([view frame]), &target)) {
    return;
  }
  [view setFrame:ToNS(target)];
}

void MacResizeAUHostView(NSView* view, int width, int height) {
  if (!view || width <= 0 || height <= 0) return;
  ODAUWrapperView* wrapper = OD_FindAUHostView(view);
  if (!wrapper) return;
  const NSRect frame = [wrapper frame];
  if (std::abs(frame.size.width - width) < glue::mac::kFrameTolerance &&
      std::abs(frame.size.height - height) < glue::mac::kFrameTolerance) {
    return;
  }
  [wrapper setPostsFrameChangedNotifications:YES];
  [wrapper setFrame:NSMakeRect(frame.origin.x, frame.origin.y, width, height)];
  [wrapper setNeedsDisplay:YES];
}

}  // namespace ondrel
