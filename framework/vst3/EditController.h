/*
 * Declares the binary interface through which a host lists, converts and sets a plug-in's
 * parameters, loads its state and opens its editor. The host walks indices below getParameterCount
 * through getParameterInfo, then addresses each parameter by the ParamID found there. Virtual
 * method order and struct layout are part of the interface, so changing either breaks existing
 * hosts.
 */
#pragma once
// The parameter and editor side of a plug-in.
#include "framework/vst3/ComponentHandler.h"
#include "framework/vst3/PlugView.h"
#include "framework/vst3/PluginBase.h"
#include "framework/vst3/Stream.h"

namespace Steinberg::Vst {

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts steps, not values: 0 means continuous, 1 a two-state switch such as the bypass.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

inline constexpr FIDString kEditorViewName = "editor";

class IEditController : public IPluginBase {
 public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller owns the one reference a new view starts with; PluginComponent returns null for any
  // name but kEditorViewName.
  virtual IPlugView* createView(FIDString name) = 0;
  static constexpr InterfaceId iid = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

}  // namespace Steinberg::Vst
