// The panel's still layer: everything but the scope, drawn into an offscreen framebuffer
// only when something on it changes, and copied into the view for every frame.
//
// While a sender plays, the scope changes at every tick and nothing else does. On a
// software renderer the texts and shapes cost far more than the scope image, and a
// framebuffer blit of the same size is a plain copy, so a scope frame is the copy plus
// the scope image. The layer is drawn exactly as the view would be (same size, same
// clear colour, opaque), so the copied pixels are the ones a direct pass would give.
//
// The layer is kept upside down. A window's buffers run top down on Mesa's renderers and
// a framebuffer object's bottom up, so a copy between the two in the same orientation
// is a mirroring copy, which llvmpipe makes by drawing a textured quad (1 ms at 720x320,
// 4 ms at 1440x640); from an upside-down layer it copies row for row, as plain memory
// (0.1 ms). Where both run the same way, the mirrored copy costs what a straight one would.
//
// Framebuffer objects are not part of OpenGL 2.1: their functions are looked up when the
// drawing resources are made, and without them every frame is drawn directly.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ondrel {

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

struct FboFunctions {
  void(APIENTRY* genFramebuffers)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bindFramebuffer)(GLenum, GLuint) = nullptr;
  void(APIENTRY* genRenderbuffers)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bindRenderbuffer)(GLenum, GLuint) = nullptr;
  void(APIENTRY* renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void(APIENTRY* framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  void(APIENTRY* framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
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
namespace test_seams {
void SetPanelLayer(bool on) { sPanelLayerOff = !on; }
}  // namespace test_seams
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
  Find(sFbo.framebufferTexture2D, "glFramebufferTexture2D");
  Find(sFbo.checkFramebufferStatus, "glCheckFramebufferStatus");
  Find(sFbo.blitFramebuffer, "glBlitFramebuffer");
  sFbo.complete = sFbo.genFramebuffers && sFbo.deleteFramebuffers && sFbo.bindFramebuffer &&
                  sFbo.genRenderbuffers && sFbo.deleteRenderbuffers && sFbo.bindRenderbuffer &&
                  sFbo.renderbufferStorage && sFbo.framebufferRenderbuffer &&
                  sFbo.framebufferTexture2D && sFbo.checkFramebufferStatus && sFbo.blitFramebuffer;
}

void OndrelUI::DeletePanelLayer() {
  if (sFbo.complete) {
    if (mLayer.framebuffer != 0) sFbo.deleteFramebuffers(1, &mLayer.framebuffer);
    if (mLayer.stencil != 0) sFbo.deleteRenderbuffers(1, &mLayer.stencil);
    if (mLayer.colour != 0) glDeleteTextures(1, &mLayer.colour);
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
  // A texture in the window's byte order (BGRA), so that the copy into the view is a
  // plain copy on a software renderer. The format is left unsized on purpose: Mesa then
  // stores it in the byte order of the pixels given here, while a sized RGBA8 is stored
  // as RGBA and every copy converts each pixel.
  glGenTextures(1, &mLayer.colour);
  glBindTexture(GL_TEXTURE_2D, mLayer.colour);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  sFbo.genRenderbuffers(1, &mLayer.stencil);
  sFbo.bindRenderbuffer(kRenderbuffer, mLayer.stencil);
  sFbo.renderbufferStorage(kRenderbuffer, kDepth24Stencil8, w, h);
  sFbo.bindRenderbuffer(kRenderbuffer, 0);
  sFbo.bindFramebuffer(kFramebuffer, mLayer.framebuffer);
  sFbo.framebufferTexture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, mLayer.colour, 0);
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
  sFbo.blitFramebuffer(0, 0, mLayer.w, mLayer.h, x, y + mLayer.h, x + mLayer.w, y,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  sFbo.bindFramebuffer(kFramebuffer, 0);
}

void OndrelUI::WriteScopeToPanelLayer(float scale) {
  int x = 0, y = 0, w = 0, h = 0;
  // The layer is upside down, so its rows run top down like the view's.
  ScopePixels(scale, true, &x, &y, &w, &h);
  const int x0 = std::max(0, x);
  const int y0 = std::max(0, y);
  const int x1 = std::min(mLayer.w, x + w);
  const int y1 = std::min(mLayer.h, y + h);
  if (x1 <= x0 || y1 <= y0) return;  // the view is too small to show the scope
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, x0 - x);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, y0 - y);
  glBindTexture(GL_TEXTURE_2D, mLayer.colour);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE,
                  mScopePixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

}  // namespace ondrel
