/*
 * Keeps a list of class descriptions with their creation functions and serves it to a host by
 * index or by class id. Entries are added through registerClass, the getClassInfo calls copy them
 * out in three formats, and createInstance finds one by id, makes the object and hands it over
 * under the requested interface. The factory counts its own references and deletes itself at zero.
 */
#include "framework/vst3/ClassFactory.h"

#include "framework/vst3/Utf16.h"

#include <new>

namespace Steinberg {

IPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : mInfo(info) {}

CPluginFactory::~CPluginFactory() {
  // Another factory may hold the global by now; only this one's own pointer is cleared.
  if (gPluginFactory == this) gPluginFactory = nullptr;
}

// Entries are appended without comparing ids, so a cid can be listed twice; only a null creation
// function is refused.
bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context,
                                   InterfaceFilter accepts) {
  if (!create) return false;
  mClasses.push_back({info, create, context, accepts});
  return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const {
  for (const auto& e : mClasses)
    if (FUID::FromTUID(e.info.cid) == cid) return true;
  return false;
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // One pointer answers all four ids, which relies on the factory interfaces forming a single
  // inheritance chain.
  if (UidEqual(iid, FUnknown::iid) || UidEqual(iid, IPluginFactory::iid) ||
      UidEqual(iid, IPluginFactory2::iid) || UidEqual(iid, IPluginFactory3::iid)) {
    *obj = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
  }
  return kNoInterface;
}

uint32 CPluginFactory::addRef() { return ++mRefs; }

// The count starts at 1 for the creator. It is kept in a local because mRefs is gone once the
// object is deleted.
uint32 CPluginFactory::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  *info = mInfo;
  return kResultOk;
}

int32 CPluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  // The sign is checked before the cast to size_t, where -1 would become a huge index.
  if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& c = mClasses[static_cast<size_t>(index)].info;
  *info = PClassInfo{};
  std::memcpy(info->cid, c.cid, sizeof(TUID));
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof(info->category));
  std::memcpy(info->name, c.name, sizeof(info->name));
  return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
  *info = mClasses[static_cast<size_t>(index)].info;
  return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& c = mClasses[static_cast<size_t>(index)].info;
  *info = PClassInfoW{};
  std::memcpy(info->cid, c.cid, sizeof(TUID));
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof(info->category));
  // Only the text fields widen to UTF-16; category and subCategories stay byte strings and are
  // copied whole.
  Utf8ToUtf16(c.name, info->name, PClassInfo::kNameSize);
  info->classFlags = c.classFlags;
  std::memcpy(info->subCategories, c.subCategories, sizeof(info->subCategories));
  Utf8ToUtf16(c.vendor, info->vendor, PClassInfo2::kVendorSize);
  Utf8ToUtf16(c.version, info->version, PClassInfo2::kVersionSize);
  Utf8ToUtf16(c.sdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
  return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  const Entry* entry = nullptr;
  // The scan runs to the end, so of two entries with the same cid the later one is created.
  for (const auto& e : mClasses)
    if (UidEqual(e.info.cid, cid)) entry = &e;
  if (!entry) return kInvalidArgument;
  if (entry->accepts && !entry->accepts(iid)) return kNoInterface;
  FUnknown* instance = nullptr;
  // Exceptions stop here and become result codes, since none may cross the interface into the
  // host.
  try {
    instance = entry->create(entry->context);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
  if (!instance) return kInternalError;
  // On success the count goes 1, 2, then 1 after the release; on failure it goes 1 to 0 and the
  // object frees itself.
  const tresult r = instance->queryInterface(iid, obj);
  instance->release();  // the creation reference; the caller now holds its own
  if (r != kResultOk) {
    *obj = nullptr;
    return kNoInterface;
  }
  return kResultOk;
}

// The context is accepted but not kept, so no reference to it is taken.
tresult CPluginFactory::setHostContext(FUnknown*) { return kResultOk; }

}  // namespace Steinberg
