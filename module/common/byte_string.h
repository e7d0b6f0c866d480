// A growable, length-counted run of 8-bit characters in the module's own
// memory. A byte of value 0 is an ordinary byte; the buffer always keeps one
// NUL after the counted bytes so that CStr() can hand the text to APIs that
// stop at the first NUL. Short strings (host names, most script results, the
// key path of a short name) live inside the object, so the common call makes
// no heap allocation of its own; longer ones move to the heap.
#pragma once

#include <stdint.h>

namespace npz {

class ByteString {
 public:
  // The longest text: its NUL must still fit a 32-bit count.
  static constexpr uint32_t kMaxLength = UINT32_MAX - 1;

  ByteString() { inline_[0] = 0; }
  ~ByteString();
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;

  // Each returns false, leaving the contents as they were, when no memory is
  // left or the result would be longer than kMaxLength.
  bool Reserve(uint32_t capacity);
  bool Append(const char* bytes, uint32_t count);

  void Clear() { SetLength(0); }
  const char* Data() const { return data_; }
  const char* CStr() const { return Data(); }
  uint32_t Length() const { return length_; }
  char* MutableData() { return data_; }
  void SetLength(uint32_t length) { length_ = length; data_[length] = 0; }

 private:
  static constexpr uint32_t kInlineCapacity = 255;

  char* data_ = inline_;   // inline_ or a heap block; never null
  uint32_t length_ = 0;
  uint32_t capacity_ = kInlineCapacity;  // bytes available, not counting the trailing NUL
  char inline_[kInlineCapacity + 1];
};

}  // namespace npz
