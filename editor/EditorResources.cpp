// The per-view drawing resources (NanoVG context, font, logo) and the process-wide GL
// loader. Pugl sends the realize and unrealize events with the view's GL context
// already current, so neither path enters or leaves the context itself.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"

#include <mutex>

extern const unsigned char kFontSans[];
extern const unsigned int kFontSansSize;
extern const unsigned char kLogoPng[];
extern const unsigned int kLogoPngSize;

namespace ondrel {

namespace {
std::once_flag sGladInit;
bool sGladOK = false;

#ifdef ONDREL_TEST_SEAMS
bool sGlLoaderFails = false;
int sGlLoaderRuns = 0;
bool sFontUnavailable = false;
GLADapiproc FindNothing(const char*) { return nullptr; }
#endif

void RunGlLoaderOnce() {
  std::call_once(sGladInit, [] {
    GLADloadfunc loader = puglGetProcAddress;
#ifdef ONDREL_TEST_SEAMS
    ++sGlLoaderRuns;
    if (sGlLoaderFails) loader = FindNothing;
#endif
    sGladOK = gladLoadGL(loader) != 0;
  });
}
}  // namespace

#ifdef ONDREL_TEST_SEAMS
namespace test_seams {
void SetGlLoaderFails(bool fails) { sGlLoaderFails = fails; }
int GlLoaderRuns() { return sGlLoaderRuns; }
void SetFontUnavailable(bool unavailable) { sFontUnavailable = unavailable; }
}  // namespace test_seams
#endif

PuglStatus OndrelUI::CreateResources() {
  RunGlLoaderOnce();
  // Without GL functions nothing can ever be drawn in this process; every later realize
  // fails the same way without retrying the loader.
  if (!sGladOK) return PUGL_FAILURE;

  mVG = nvgCreateGL2(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
  if (mVG == nullptr) return PUGL_SUCCESS;

  bool fontAvailable = true;
#ifdef ONDREL_TEST_SEAMS
  fontAvailable = !sFontUnavailable;
#endif
  // The font bytes are static and outlive every context, so NanoVG must not free them.
  mFont = fontAvailable ? nvgCreateFontMem(mVG, "sans", const_cast<unsigned char*>(kFontSans),
                                           static_cast<int>(kFontSansSize), 0)
                        : -1;
  mLogoImage = nvgCreateImageMem(mVG, 0, kLogoPng, static_cast<int>(kLogoPngSize));
  FindPanelLayerFunctions();
  mDirty = true;
  return PUGL_SUCCESS;
}

void OndrelUI::DestroyResources() {
  if (mVG == nullptr) return;
  if (mLogoImage >= 0) {
    nvgDeleteImage(mVG, mLogoImage);
    mLogoImage = -1;
  }
  if (mScopeImage >= 0) {
    nvgDeleteImage(mVG, mScopeImage);
    mScopeImage = -1;
  }
  DeletePanelLayer();
  nvgDeleteGL2(mVG);
  mVG = nullptr;
  // mFont is left as it is: it means nothing without the context and the next realize
  // replaces it.
}

}  // namespace ondrel
