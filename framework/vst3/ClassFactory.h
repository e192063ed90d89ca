#pragma once
// The bundle's class factory: a list of classes, each with its description and a
// creation function. One exists per loaded module (gPluginFactory).
#include "framework/vst3/PluginFactory.h"

#include <atomic>
#include <vector>

namespace Steinberg {

class CPluginFactory : public IPluginFactory3 {
 public:
  // Returns the new object with one reference, or null.
  using CreateFunction = FUnknown* (*)(void* context);
  // Whether an object of the class would answer this interface id; asked before an
  // object is made, so an unanswerable request creates nothing.
  using InterfaceFilter = bool (*)(FIDString iid);

  explicit CPluginFactory(const PFactoryInfo& info);
  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr,
                     InterfaceFilter accepts = nullptr);
  bool isClassRegistered(const FUID& cid) const;

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;
  tresult getFactoryInfo(PFactoryInfo* info) override;
  int32 countClasses() override;
  tresult getClassInfo(int32 index, PClassInfo* info) override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) override;
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  tresult setHostContext(FUnknown* context) override;

 protected:
  virtual ~CPluginFactory();

 private:
  struct Entry {
    PClassInfo2 info;
    CreateFunction create;
    void* context;
    InterfaceFilter accepts;
  };
  std::atomic<uint32> mRefs{1};
  PFactoryInfo mInfo;
  std::vector<Entry> mClasses;
};

// The module's factory while one exists (cleared when it is destroyed).
extern IPluginFactory* gPluginFactory;

}  // namespace Steinberg
