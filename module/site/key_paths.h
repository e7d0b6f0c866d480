// The key paths of every level of one name, built in one buffer: the level's
// bytes sit behind kRootRoom bytes, as many as the longer root has, and each
// root is written right in front of them, so the shorter root starts further
// in. One allocation serves the whole walk.
#pragma once

#include <stdint.h>

#include "module/common/byte_string.h"
#include "module/site/allow_list_roots.h"

namespace npz {

class KeyPaths {
 public:
  static constexpr uint32_t kRootRoom = sizeof(kAllowListRootWow64) - 1;

  // Room for a root and any level of up to `longestName` bytes, and for "*".
  // False for out of memory, and for a name too long for the sum to fit.
  bool Reserve(uint32_t longestName);
  // `length` no more than Reserve was given.
  void SetName(const char* name, uint32_t length);
  // The root in front of the name set last; the path ends with the name.
  const char* WithRoot(const char* root, uint32_t rootLength);

 private:
  ByteString buffer_;
};

static_assert(sizeof(kAllowListRoot) - 1 <= KeyPaths::kRootRoom,
              "each root fits in front of the name");

}  // namespace npz
