#include "host/plugin_process/message_buffer.h"

#include <cstring>

namespace npzhost::plugin_process {

void MessageWriter::Raw(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

bool MessageReader::Take(void* out, size_t size) {
  if (!ok_ || size > size_ - at_) {
    ok_ = false;
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, data_ + at_, size);
  at_ += size;
  return true;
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
