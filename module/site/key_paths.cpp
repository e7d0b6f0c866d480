/*
 * Joins a registry root and a site name in one buffer: the name sits at a fixed offset, so
 * switching roots never moves it. Reserve must succeed before SetName, and SetName must precede
 * WithRoot.
 */
#include "module/site/key_paths.h"

#include "module/common/memory_functions.h"

namespace npz {

bool KeyPaths::Reserve(uint32_t longestName) {
  const uint32_t nameRoom = longestName ? longestName : 1;
  // Comparing against the difference keeps the sum below from wrapping in 32 bits.
  if (nameRoom > ByteString::kMaxLength - kRootRoom) return false;
  return buffer_.Reserve(kRootRoom + nameRoom);
}

void KeyPaths::SetName(const char* name, uint32_t length) {
  char* tail = buffer_.MutableData() + kRootRoom;
  memcpy(tail, name, length);
  tail[length] = 0;
}

const char* KeyPaths::WithRoot(const char* root, uint32_t rootLength) {
  // The 115-byte root starts at offset 12, the 127-byte root at 0; both end where the name begins.
  char* start = buffer_.MutableData() + kRootRoom - rootLength;
  memcpy(start, root, rootLength);
  return start;
}

}  // namespace npz
