// The plug-in's side of its editor: the framework's editor calls, forwarded to the editor
// layer, and what the editor asks of its instance (EditorDelegate).
#include "editor/EditorHandle.h"
#include "host/SizeRule.h"
#include "plugin/Ondrel.h"

namespace ondrel {

void* Ondrel::OpenWindow(void* parent) {
  editorhandle::DestroyEditor(mUI.exchange(nullptr));

  // The plug-in's own record of the size first, then the size the framework reports to
  // the host, then the design size.
  int w = sizerule::kDesignWidth;
  int h = sizerule::kDesignHeight;
  if (mEditorWidth > 0 && mEditorHeight > 0) {
    w = mEditorWidth;
    h = mEditorHeight;
  } else if (GetEditorWidth() > 0 && GetEditorHeight() > 0) {
    w = GetEditorWidth();
    h = GetEditorHeight();
  }

  void* used = parent;
  mUI.store(editorhandle::OpenEditor(*this, parent, w, h, &used));
  return used;
}

void Ondrel::CloseWindow() {
  // The host's next size query and the next state chunk carry the editor's last size.
  SetEditorSize(mEditorWidth, mEditorHeight);
  editorhandle::DestroyEditor(mUI.exchange(nullptr));
}

bool Ondrel::ConstrainEditorResize(int& width, int& height) const {
  return sizerule::Constrain(width, height);
}

void Ondrel::OnParentWindowResize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // The host's height is ignored: the width decides and the rule gives the height.
  const int w = sizerule::ClampWidth(width);
  const int h = sizerule::HeightFor(w);
  mEditorWidth = w;
  mEditorHeight = h;
  SetEditorSize(w, h);
}

double Ondrel::ParamValue(int index) const {
  const iplug::IParam* p = GetParam(index);
  return p != nullptr ? p->Value() : 0.0;
}

// A gesture in the panel is a gesture for the host too: it hears begin, every value and
// end, so it can record automation and mark the project changed. The framework sets the
// value without running the change notification, so the engine and the registry slot
// are told here, as for any other change.
void Ondrel::BeginParamGesture(int index) { BeginInformHostOfParamChange(index); }

void Ondrel::SetParamFromUI(int index, double plainValue) {
  const iplug::IParam* p = GetParam(index);
  if (p == nullptr) return;
  // Constrained as setting the plain value would (step, range, NaN to the default), then
  // through the parameter's own mapping, so the host is told what the parameter holds.
  SendParameterValueFromUI(index, p->ToNormalized(p->Constrain(plainValue)));
  OnParamChange(index);
}

void Ondrel::EndParamGesture(int index) { EndInformHostOfParamChange(index); }

void Ondrel::GetEditorSize(int& width, int& height) const {
  width = mEditorWidth;
  height = mEditorHeight;
}

void Ondrel::StoreEditorSize(int width, int height) {
  mEditorWidth = width;
  mEditorHeight = height;
}

void Ondrel::ResizeEditorFromUI(int width, int height) { EditorResizeFromUI(width, height, true); }

}  // namespace ondrel
