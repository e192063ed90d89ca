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

// The host is not yet told of the editor's gestures: a gesture sets the value (which
// the parameter constrains) and runs the change notification, as the engine expects.
void Ondrel::BeginParamGesture(int /*index*/) {}

void Ondrel::SetParamFromUI(int index, double plainValue) {
  iplug::IParam* p = GetParam(index);
  if (p == nullptr) return;
  p->Set(plainValue);
  OnParamChange(index);
}

void Ondrel::EndParamGesture(int /*index*/) {}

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
