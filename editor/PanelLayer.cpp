// The panel's still layer: everything but the scope, drawn into an offscreen framebuffer
// only when something on it changes, and copied into the view for every frame.
//
// While a sender plays, the scope changes at every tick and nothing else does. On a
// software renderer the texts and shapes cost far more than the scope image, and a
// framebuffer blit of the same size is a plain copy, so a scope frame is the copy plus
// the scope image. The layer is drawn exactly as the view would be (same size, same
// clear colour, opaque), so the copied pixels are the ones a direct pass would give.
//
// Framebuffer objects are not part of OpenGL 2.1: their functions are looked up when the
// drawing resources are made, and without them every frame is drawn directly.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"

#include <cstdlib>
#include <cstring>

#ifndef APIENTRY
#define APIENTRY
#endif

namespace {

constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthStencilAttachment = 0x821A;
constexpr GLenum kDepth24Stencil8 = 0x88F0;
constexpr GLenum kFramebufferComplete = 0x8CD5;
constexpr GLenum kRgba8 = 0x8058;

struct FboFunctions {
  void(APIENTRY* genFramebuffers)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bindFramebuffer)(GLenum, GLuint) = nullptr;
  void(APIENTRY* genRenderbuffers)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bindRenderbuffer)(GLenum, GLuint) = nullptr;
  void(APIENTRY* renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void(APIENTRY* framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  GLenum(APIENTRY* checkFramebufferStatus)(GLenum) = nullptr;
  void(APIENTRY* blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                  GLbitfield, GLenum) = nullptr;
  bool complete = false;
};
FboFunctions sFbo;

#ifdef ONDREL_TEST_SEAMS
bool sPanelLayerOff = false;
#endif

// GLX hands out an address for any name, so the context itself must say it has them:
// OpenGL 3.0 or later, or the framebuffer-object extension.
bool ContextHasFramebufferObjects() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version != nullptr && std::atoi(version) >= 3) return true;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (ext == nullptr) return false;
  const char* const name = "GL_ARB_framebuffer_object";
  const size_t len = std::strlen(name);
  for (const char* p = std::strstr(ext, name); p != nullptr; p = std::strstr(p + len, name)) {
    if ((p == ext || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0')) return true;
  }
  return false;
}

template <typename F>
void Find(F& fn, const char* name) {
  fn = reinterpret_cast<F>(puglGetProcAddress(name));
}

}  // namespace

#ifdef ONDREL_TEST_SEAMS
namespace ondrel_test {
void SetPanelLayer(bool on) { sPanelLayerOff = !on; }
}  // namespace ondrel_test
#endif

void OndrelUI::FindPanelLayerFunctions() {
  sFbo = FboFunctions{};
  if (!ContextHasFramebufferObjects()) return;
  Find(sFbo.genFramebuffers, "glGenFramebuffers");
  Find(sFbo.deleteFramebuffers, "glDeleteFramebuffers");
  Find(sFbo.bindFramebuffer, "glBindFramebuffer");
  Find(sFbo.genRenderbuffers, "glGenRenderbuffers");
  Find(sFbo.deleteRenderbuffers, "glDeleteRenderbuffers");
  Find(sFbo.bindRenderbuffer, "glBindRenderbuffer");
  Find(sFbo.renderbufferStorage, "glRenderbufferStorage");
  Find(sFbo.framebufferRenderbuffer, "glFramebufferRenderbuffer");
  Find(sFbo.checkFramebufferStatus, "glCheckFramebufferStatus");
  Find(sFbo.blitFramebuffer, "glBlitFramebuffer");
  sFbo.complete = sFbo.genFramebuffers && sFbo.deleteFramebuffers && sFbo.bindFramebuffer &&
                  sFbo.genRenderbuffers && sFbo.deleteRenderbuffers && sFbo.bindRenderbuffer &&
                  sFbo.renderbufferStorage && sFbo.framebufferRenderbuffer &&
                  sFbo.checkFramebufferStatus && sFbo.blitFramebuffer;
}

void OndrelUI::DeletePanelLayer() {
  if (sFbo.complete) {
    if (mLayer.framebuffer != 0) sFbo.deleteFramebuffers(1, &mLayer.framebuffer);
    const GLuint buffers[2] = {mLayer.colour, mLayer.stencil};
    sFbo.deleteRenderbuffers(2, buffers);
  }
  mLayer = PanelLayer{};
}

bool OndrelUI::PanelLayerReady(int w, int h) {
#ifdef ONDREL_TEST_SEAMS
  if (sPanelLayerOff) {
    if (mLayer.framebuffer != 0) DeletePanelLayer();
    return false;
  }
#endif
  if (!sFbo.complete || mLayer.failed || w <= 0 || h <= 0) return false;
  if (mLayer.framebuffer != 0 && mLayer.w == w && mLayer.h == h) return true;

  DeletePanelLayer();
  sFbo.genFramebuffers(1, &mLayer.framebuffer);
  GLuint buffers[2] = {0, 0};
  sFbo.genRenderbuffers(2, buffers);
  mLayer.colour = buffers[0];
  mLayer.stencil = buffers[1];
  sFbo.bindRenderbuffer(kRenderbuffer, mLayer.colour);
  sFbo.renderbufferStorage(kRenderbuffer, kRgba8, w, h);
  sFbo.bindRenderbuffer(kRenderbuffer, mLayer.stencil);
  sFbo.renderbufferStorage(kRenderbuffer, kDepth24Stencil8, w, h);
  sFbo.bindRenderbuffer(kRenderbuffer, 0);
  sFbo.bindFramebuffer(kFramebuffer, mLayer.framebuffer);
  sFbo.framebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, mLayer.colour);
  sFbo.framebufferRenderbuffer(kFramebuffer, kDepthStencilAttachment, kRenderbuffer,
                               mLayer.stencil);
  const bool complete = sFbo.checkFramebufferStatus(kFramebuffer) == kFramebufferComplete;
  sFbo.bindFramebuffer(kFramebuffer, 0);
  if (!complete) {
    // This context cannot draw offscreen at all: draw directly from now on.
    DeletePanelLayer();
    mLayer.failed = true;
    return false;
  }
  mLayer.w = w;
  mLayer.h = h;
  mLayer.stale = true;
  return true;
}

void OndrelUI::BindPanelLayer(bool bound) {
  sFbo.bindFramebuffer(kFramebuffer, bound ? mLayer.framebuffer : 0);
}

void OndrelUI::CopyPanelLayer(int x, int y) {
  sFbo.bindFramebuffer(kReadFramebuffer, mLayer.framebuffer);
  sFbo.bindFramebuffer(kDrawFramebuffer, 0);
  sFbo.blitFramebuffer(0, 0, mLayer.w, mLayer.h, x, y, x + mLayer.w, y + mLayer.h,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  sFbo.bindFramebuffer(kFramebuffer, 0);
}
