/*
 * Writers only append. A reader moves one cursor forward and keeps one failure flag: the first
 * read that falls short sets it, and later reads give zero or empty values, so callers may read a
 * whole message and test Ok() once.
 */
#include "host/plugin_process/message_buffer.h"

#include <cstring>

namespace npzhost::plugin_process {

const char* FrameLengthViolation(uint32_t length) {
  // The kind and the call number come first in every frame.
  if (length < 1 + sizeof(uint32_t)) return "a frame too short for its header";
  if (length > kLongestFrame) return "a frame longer than the longest message (64 MiB)";
  return nullptr;
}

void MessageWriter::Raw(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

bool MessageReader::Take(void* out, size_t size) {
  // Subtracting cannot wrap, as at_ never passes size_; at_ + size could.
  if (!ok_ || size > size_ - at_) {
    ok_ = false;
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, data_ + at_, size);
  at_ += size;
  return true;
}

uint32_t MessageReader::Count(size_t leastBytes, uint32_t most) {
  const uint32_t count = U32();
  // Dividing avoids an overflowing product: with 10 bytes left and leastBytes 4, a count of 2
  // passes and 3 fails.
  if (!ok_ || count > most || (leastBytes && count > (size_ - at_) / leastBytes)) {
    ok_ = false;
    return 0;
  }
  return count;
}

const char* MessageReader::Bytes(uint32_t* size) {
  *size = U32();
  if (!ok_ || *size > size_ - at_) {
    ok_ = false;
    *size = 0;
    return "";
  }
  const char* bytes = reinterpret_cast<const char*>(data_ + at_);
  at_ += *size;
  return bytes;
}

std::string MessageReader::Text() {
  uint32_t size = 0;
  const char* bytes = Bytes(&size);
  return std::string(bytes, size);
}

}  // namespace npzhost::plugin_process
