#pragma once
// The AppKit operations behind the window glue (host/WindowGlue.h) on macOS: finding the
// editor's views in the host's hierarchy, fitting them, measuring them in backing pixels,
// and re-binding the OpenGL context. Objective-C++ only; host/mac/MacWindowGlue.mm maps
// the platform-neutral interface onto these.
//
// The hierarchy they expect, from the top: the host's container (may be absent); the
// parent given to the editor (the host's NSView, or an ODAUWrapperView of our own); the
// native view (Pugl's wrapper view); its direct subview, Pugl's NSOpenGLView subclass.
// Every function takes the native view unless it says otherwise, does nothing (returning
// NO and zero outputs) for nil, skips null output pointers and zeroes each output first.
// Main thread only, like AppKit.
#import <AppKit/AppKit.h>

// The parent made for an editor opened without one. No state of its own: it exists so
// that the glue can recognise, by class, a parent that is ours rather than the host's.
@interface ODAUWrapperView : NSView
@end

namespace ondrel {

// A new wrapper view of width x height points at (0, 0) that follows its superview's
// size; the caller owns the one reference.
ODAUWrapperView* MacCreateWrapperNSView(int width, int height);

// The native view and its parent follow their superviews' sizes; the parent is placed
// over its own superview's bounds when it has one; both become layer-backed.
void MacFillSuperviewWithAutoresize(NSView* view);
// The native view and its OpenGL view follow their superviews' sizes.
void MacMakeGLViewFillWrapper(NSView* view);

// The first direct subview of `view` that is an NSOpenGLView; not owned. nil if none.
NSView* OD_FindGLView(NSView* view);
// `view` itself or its nearest ancestor that is an ODAUWrapperView; not owned. nil if none.
ODAUWrapperView* OD_FindAUHostView(NSView* view);
BOOL MacIsAUHosted(NSView* view);

// Whether the OpenGL view's window is visible and not miniaturized; also whether it sits
// in a window at all, and its bounds in backing pixels (reported even outside a window).
BOOL MacGLViewVisible(NSView* view, int* inWindow, int* backingW, int* backingH);
// Makes the OpenGL context follow its view's new place and size, and asks for a redraw.
void MacRebindGL(NSView* view);
// The visible part of the OpenGL view, in backing pixels, y up, with the distance from the
// view's top edge down to the top of that part.
BOOL MacVisibleBackingRect(NSView* view, int* x, int* y, int* w, int* h, int* topY);
// The OpenGL view's whole size in backing pixels, when it is in a window and not empty.
BOOL MacSurfaceBackingRect(NSView* view, int* w, int* h);

// The native view's height against ratioW:ratioH of its width, as placed in its window:
// YES with the width and height (points) it should have when it is more than two points
// off; the caller decides who resizes (the host, or our own wrapper).
BOOL MacRatioTarget(NSView* view, int ratioW, int ratioH, int* width, int* height);
// Keeps the native view over its parent's bounds, cut where the parent reaches above the
// window's content area.
void MacClampWrapperToWindowContent(NSView* view);
// Resizes the nearest ODAUWrapperView at or above the view to width x height points.
void MacResizeAUHostView(NSView* view, int width, int height);

}  // namespace ondrel
