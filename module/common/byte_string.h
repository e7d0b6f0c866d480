// A growable, length-counted run of 8-bit characters in the module's own
// memory. A byte of value 0 is an ordinary byte; the buffer always keeps one
// NUL after the counted bytes so that CStr() can hand the text to APIs that
// stop at the first NUL.
#pragma once

#include <stdint.h>

namespace npz {

class ByteString {
 public:
  ByteString() = default;
  ~ByteString();
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;

  // Each returns false, leaving the contents as they were, when no memory is left.
  bool Reserve(uint32_t capacity);
  bool Append(const char* bytes, uint32_t count);

  void Clear() { length_ = 0; if (data_) data_[0] = 0; }
  const char* Data() const { return data_ ? data_ : ""; }
  const char* CStr() const { return Data(); }
  uint32_t Length() const { return length_; }
  char* MutableData() { return data_; }
  void SetLength(uint32_t length) { length_ = length; data_[length] = 0; }

 private:
  char* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;  // bytes available, not counting the trailing NUL
};

}  // namespace npz
