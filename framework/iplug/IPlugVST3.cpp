/*
 * Owns the parameters and the stored editor size, and supplies the default behaviour of the
 * virtual operations. Saved state enters through UnserializeParams and is then announced to the
 * plug-in parameter by parameter. Edits from the editor go the other way: they are stored in the
 * parameter first and then passed to mParamEditHost, if one is installed. Parameter indices tie it
 * all together, serving as position in the vector, in the saved state and in the host calls.
 */
#include "framework/iplug/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace iplug {

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config) : mConfig(config) {
  mParams.reserve(static_cast<size_t>(std::max(0, config.nParams)));
  // An IParam can be neither copied nor moved, so the vector holds pointers. Each starts as
  // kTypeNone with range 0..1 until one of its Init calls runs.
  for (int i = 0; i < config.nParams; ++i) mParams.push_back(std::make_unique<IParam>());
  mEditorWidth = config.plugWidth;
  mEditorHeight = config.plugHeight;
}

IPlugVST3::~IPlugVST3() = default;

void* IPlugVST3::OpenWindow(void*) { return nullptr; }
void IPlugVST3::CloseWindow() {}
void IPlugVST3::OnParentWindowResize(int width, int height) {
  // A zero or negative size is ignored, so the last usable size stays stored.
  if (width > 0 && height > 0) SetEditorSize(width, height);
}
void IPlugVST3::OnParamChange(int) {}

bool IPlugVST3::ConstrainEditorResize(int& width, int& height) const {
  // Without a rule of the plug-in's own, the configured limits (0 = no limit).
  const int w = width, h = height;
  // With a minimum of 400, a width of 300 becomes 400 and the result is false. The maximum is
  // applied second, so it wins if the two limits conflict.
  if (mConfig.plugMinWidth > 0) width = std::max(width, mConfig.plugMinWidth);
  if (mConfig.plugMaxWidth > 0) width = std::min(width, mConfig.plugMaxWidth);
  if (mConfig.plugMinHeight > 0) height = std::max(height, mConfig.plugMinHeight);
  if (mConfig.plugMaxHeight > 0) height = std::min(height, mConfig.plugMaxHeight);
  return w == width && h == height;
}

bool IPlugVST3::SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }

int IPlugVST3::UnserializeState(const IByteChunk& chunk, int startPos) {
  const int pos = UnserializeParams(chunk, startPos);
  // Runs even when nothing could be read, so the plug-in is notified of whatever values the
  // parameters now hold.
  OnParamReset(kPresetRecall);
  return pos;
}

void IPlugVST3::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  if (nFrames <= 0) return;
  // Both arrays must hold at least two channel pointers. A channel processed in place is skipped,
  // since memcpy does not allow overlapping buffers.
  for (int c = 0; c < 2; ++c)
    if (outputs[c] != inputs[c])
      std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<size_t>(nFrames));
}

bool IPlugVST3::ProcessBlockFloat(float**, float**, int) { return false; }

void IPlugVST3::OnReset() {}

void IPlugVST3::OnModuleExit() {}

IParam* IPlugVST3::GetParam(int idx) {
  return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr;
}

const IParam* IPlugVST3::GetParam(int idx) const {
  return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr;
}

void IPlugVST3::OnParamChange(int paramIdx, EParamSource) { OnParamChange(paramIdx); }

void IPlugVST3::OnParamReset(EParamSource source) {
  for (int i = 0; i < NParams(); ++i) OnParamChange(i, source);
}

bool IPlugVST3::SerializeParams(IByteChunk& chunk) const {
  // No count or index is written, so position alone identifies a value. Inserting a parameter
  // anywhere but at the end shifts the values of all later ones in existing states.
  for (const auto& p : mParams) {
    const double v = p->Value();
    chunk.Put(&v);
  }
  return true;
}

int IPlugVST3::UnserializeParams(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  int read = 0;
  for (auto& p : mParams) {
    double v = 0;
    const int next = chunk.Get(&v, pos);
    // A state with two values loaded into three parameters sets the first two and leaves the third
    // as it was.
    if (next < 0) break;
    p->Set(v);
    pos = next;
    ++read;
  }
  // Without parameters, reading nothing is a success and the position is returned unchanged.
  return read > 0 || mParams.empty() ? pos : -1;
}

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx) {
  if (mParamEditHost && GetParam(paramIdx)) mParamEditHost->BeginEdit(paramIdx);
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* p = GetParam(paramIdx);
  if (!p || !std::isfinite(normalizedValue)) return;
  const double n = std::clamp(normalizedValue, 0.0, 1.0);
  // Stored before the host is told, because a stepped value is read back below: in an enum of
  // three entries, 0.3 is plain 0.6, is stored as 1 and reported as 0.5.
  p->SetNormalized(n);
  // The host records what the parameter now holds: a stepped one snaps to its step; a
  // continuous one is passed exactly as given, so the host's automation reproduces the
  // gesture bit for bit (a round trip through plain units may move the last bit).
  if (mParamEditHost)
    mParamEditHost->PerformEdit(paramIdx, p->IsStepped() ? p->GetNormalized() : n);
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx) {
  if (mParamEditHost && GetParam(paramIdx)) mParamEditHost->EndEdit(paramIdx);
}

void IPlugVST3::InformHostOfParamValuesChanged() {
  if (mParamEditHost) mParamEditHost->ParamValuesChanged();
}

void IPlugVST3::DeliverHeldHostCalls() {
  if (mParamEditHost) mParamEditHost->DeliverHeldCalls();
}

bool IPlugVST3::EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize) {
  if (needsPlatformResize) return EditorResize(viewWidth, viewHeight);
  SetEditorSize(viewWidth, viewHeight);
  return true;
}

bool IPlugVST3::EditorResize(int viewWidth, int viewHeight) {
  if (!HasUI()) return false;
  bool accepted = true;
  if (viewWidth != mEditorWidth || viewHeight != mEditorHeight)
    accepted = mEditorHost ? mEditorHost->RequestResize(viewWidth, viewHeight) : false;
  // Stored after the request, because the comparison above needs the old size, and stored whether
  // or not the host accepted. A changed size with no view present returns false.
  SetEditorSize(viewWidth, viewHeight);
  return accepted;
}

}  // namespace iplug
