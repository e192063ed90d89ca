// The state chunk that hosts keep in projects and presets, and the two name setters whose
// values it carries.
//
// Current layout (184 bytes, little-endian): 'ODPG' magic, version 1, instance name[64]
// (zeros unless the user named the instance), followed peer's name[64], editor width and
// height (int32), then the five parameter values as doubles in index order. The older
// layout has no header and no size before the parameters; it may carry width and height
// after them. Both are read; only the current one is written.
#include "engine/Relaxed.h"
#include "framework/iplug/Utf8.h"
#include "host/SizeRule.h"
#include "plugin/Ondrel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace ondrel {

namespace {

constexpr uint32_t kChunkMagic = 0x4F445047;  // bytes 47 50 44 4F
constexpr uint32_t kChunkVersion = 1;
constexpr int32_t kDefaultEditorW = sizerule::kDesignWidth;
constexpr int32_t kDefaultEditorH = sizerule::kDesignHeight;

bool StoredSizeUsable(int32_t w, int32_t h) {
  return w >= 100 && w <= 8000 && h >= 100 && h <= 8000;
}

// At most 63 bytes, the rest zero: the saved 64 bytes then never carry leftovers of an
// earlier, longer name.
void CopyNameZeroFilled(char (&dst)[kNameSize], const char* src) {
  char next[kNameSize] = {};
  if (src) std::memcpy(next, src, strnlen(src, kNameSize - 1));
  std::memcpy(dst, next, kNameSize);
}

}  // namespace

bool Ondrel::SerializeState(iplug::IByteChunk& chunk) const {
  const uint32_t magic = kChunkMagic;
  const uint32_t version = kChunkVersion;
  chunk.Put(&magic);
  chunk.Put(&version);

  // A default name ("Ondrel #n") is never saved: the restored instance gets a fresh one.
  char name[kNameSize] = {};
  if (mHasCustomName) std::memcpy(name, mInstanceName, kNameSize);
  chunk.PutBytes(name, kNameSize);
  chunk.PutBytes(mPersistedPeerName, kNameSize);

  const int32_t w = GetEditorWidth() > 0 ? GetEditorWidth() : kDefaultEditorW;
  const int32_t h = GetEditorHeight() > 0 ? GetEditorHeight() : kDefaultEditorH;
  chunk.Put(&w);
  chunk.Put(&h);
  return SerializeParams(chunk);
}

int Ondrel::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  uint32_t magic = 0;
  const bool current = startPos >= 0 && chunk.Get(&magic, startPos) >= 0 && magic == kChunkMagic;

  // Every read below yields -1 once a field does not fit, and -1 stays -1: nothing after
  // the end of the chunk is adopted.
  int q = current ? startPos + 8 : startPos;

  auto applyEditorSize = [this](int32_t w) {
    const int h = sizerule::HeightFor(w);
    mEditorWidth = w;
    mEditorHeight = h;
    SetEditorSize(w, h);
  };

  char name[kNameSize];
  q = chunk.GetBytes(name, kNameSize, q);
  if (q >= 0) {
    name[kNameSize - 1] = '\0';
    if (name[0] != '\0') {
      CopyNameZeroFilled(mInstanceName, name);
      mHasCustomName = true;
      PublishName();
    }
  }

  char peer[kNameSize];
  q = chunk.GetBytes(peer, kNameSize, q);
  if (q >= 0) {
    peer[kNameSize - 1] = '\0';
    SetPersistedPeerName(peer);
  }

  if (current) {
    int32_t w = 0, h = 0;
    q = chunk.Get(&w, q);
    q = chunk.Get(&h, q);
    if (q >= 0 && StoredSizeUsable(w, h)) applyEditorSize(w);
  }

  int valuesRead = 0;
  for (int i = 0; q >= 0 && i < NParams(); ++i) {
    double v = 0.0;
    const int next = chunk.Get(&v, q);
    if (next < 0) break;
    // A NaN has no place in any range; the parameter keeps its value. Infinities clamp.
    if (!std::isnan(v)) GetParam(i)->Set(v);
    q = next;
    ++valuesRead;
  }

  OnParamReset(iplug::kPresetRecall);

  if (!current && valuesRead > 0) {
    int32_t w = 0, h = 0;
    int after = chunk.Get(&w, q);
    after = chunk.Get(&h, after);
    if (after >= 0 && StoredSizeUsable(w, h)) {
      applyEditorSize(w);
      q = after;
    }
  }

  if (valuesRead == 0) return -1;

  SyncAllParams();
  PublishRole();
  return q;
}

void Ondrel::SetInstanceName(const char* name) {
  if (!name) return;
  // A name longer than the 63 bytes a slot holds is cut before the character that would
  // straddle the cut, so peers, the panel and the next rename prompt get valid UTF-8.
  char whole[kNameSize] = {};
  const std::string_view given(name, strnlen(name, kNameSize));
  std::memcpy(whole, given.data(), iplug::Utf8FitLength(given, kNameSize - 1));
  CopyNameZeroFilled(mInstanceName, whole);
  mHasCustomName = true;
  PublishName();
}

void Ondrel::SetPersistedPeerName(const char* name) {
  // This copy serves the main thread (editor, chunk). The audio thread and the heartbeat
  // read the client's sequenced copy, so neither ever repairs by a half-written name.
  CopyNameZeroFilled(mPersistedPeerName, name);
  mSHM.SetPeerName(mPersistedPeerName);
}

}  // namespace ondrel
