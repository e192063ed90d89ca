#include "registry/OndrelSHM.h"

#include "registry/SegmentFile.h"

#include <string>

#ifdef ONDREL_TEST_SEAMS
#include <cstdlib>
#endif

namespace ondrel {

namespace {

#ifndef ONDREL_TEST_SEAMS
// The product's own name is never shortened: it must read the same to every version.
static_assert(sizeof(ONDREL_REGISTRY_NAME) - 1 <= registry_detail::kMaxObjectName,
              "the registry name must fit every system's shared-memory name limit");
#endif

std::string BuildSegmentName() {
  std::string name = ONDREL_REGISTRY_NAME;
#ifdef ONDREL_TEST_SEAMS
  // Each test process gets its own segment; only a tame suffix may reach the object name,
  // so a stray environment value can never turn it into a path.
  if (const char* suffix = std::getenv("ONDREL_REGISTRY_SUFFIX")) {
    size_t kept = 0;
    for (const char* p = suffix; *p != '\0' && kept < 40; ++p) {
      const char c = *p;
      const bool ok =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (ok) {
        name.push_back(c);
        ++kept;
      }
    }
  }
#endif
  // A test build's per-test names are longer than macOS allows; they are fitted the same
  // way everywhere, so the tests run here use the names a Mac would.
  return registry_detail::FitObjectName(name);
}

}  // namespace

const char* OndrelSHM::SegmentName() {
  static const std::string sName = BuildSegmentName();
  return sName.c_str();
}

}  // namespace ondrel
