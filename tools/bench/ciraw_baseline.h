// The least a ciraw call can cost: exactly the host and platform calls the
// call requires, made directly, in the order the plug-in makes them. The
// host calls go through the same fake browser table the plug-in uses; the
// registry opens are the walk's, given as a list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "companion/companion_control.h"
#include "module/site/allow_list_roots.h"
#include "npapi/npfunctions.h"

namespace npzbench {

struct KeyOpen {
  HKEY hive;
  std::string path;
};

// The opens of the allow-list walk for `name` when only `listed` (one name
// below the first root in HKEY_CURRENT_USER, or nothing when empty) exists.
std::vector<KeyOpen> WalkOpens(const std::string& name, const std::string& listed);

using npz::kAllowListRoot;
using npz::kAllowListRootWow64;

class CirawBaseline {
 public:
  CirawBaseline(NPNetscapeFuncs* host, NPP npp, npz::ICompanionControl* control,
                std::vector<KeyOpen> opens)
      : host_(host), npp_(npp), control_(control), opens_(std::move(opens)) {}

  // As invoke("ciraw") answers: true with a host string in `result` when an
  // open succeeds, false otherwise.
  bool Call(NPVariant* result);

 private:
  NPNetscapeFuncs* host_;
  NPP npp_;
  npz::ICompanionControl* control_;
  std::vector<KeyOpen> opens_;
};

}  // namespace npzbench
