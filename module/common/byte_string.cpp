/*
 * Grows the buffer by allocating and copying before the old block is let go, so a failed step
 * leaves the text intact.
 */
#include "module/common/byte_string.h"

#include "module/common/heap.h"
#include "module/common/memory_functions.h"

namespace npz {

ByteString::~ByteString() {
  if (data_ != inline_) HeapRelease(data_);
}

bool ByteString::Reserve(uint32_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > kMaxLength) return false;
  // The extra byte is for the NUL; the check above keeps this sum from wrapping.
  auto* grown = static_cast<char*>(HeapAllocate(capacity + 1u));
  if (!grown) return false;
  if (length_) memcpy(grown, data_, length_);
  grown[length_] = 0;
  if (data_ != inline_) HeapRelease(data_);
  data_ = grown;
  capacity_ = capacity;
  return true;
}

bool ByteString::Append(const char* bytes, uint32_t count) {
  if (count == 0) return true;
  // Compared by subtraction, since length_ + count could wrap past 32 bits.
  if (count > kMaxLength - length_) return false;
  if (!Reserve(length_ + count)) return false;
  memcpy(data_ + length_, bytes, count);
  SetLength(length_ + count);
  return true;
}

}  // namespace npz
