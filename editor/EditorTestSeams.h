#pragma once
// Failure paths of the drawing resources that a healthy machine never takes, and the
// earlier drawing behaviour kept for comparison in benchmarks. Test builds only; each
// affects this process only.
#ifdef ONDREL_TEST_SEAMS
namespace ondrel::test_seams {
// The GL loader is handed a lookup that finds no function, as on a system without GL.
// Only effective before the first realize of the process (the loader runs once).
void SetGlLoaderFails(bool fails);
// How many times the GL loader has run in this process.
int GlLoaderRuns();
// The embedded font is withheld, as when a font file cannot be read.
void SetFontUnavailable(bool unavailable);
// Every update draws the whole panel, changed or not, viewable or not.
void SetRedrawEveryTick(bool every);
// The scope trace is drawn as one filled (stencilled) polygon.
void SetPolygonScope(bool polygon);
// Off: every frame draws the whole panel directly instead of copying its still layer.
void SetPanelLayer(bool on);
// Each element's shapes and texts in turn, and every line its own stroke, as the panel
// was drawn before its shapes and texts were drawn in two passes.
void SetFormerDrawOrder(bool former);
}  // namespace ondrel::test_seams
#endif
