// The bytes of one message: fixed-width little-endian numbers and counted
// strings, read back with every length checked against what arrived, so a
// short or hostile message reads as a failure, never past its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npzhost::plugin_process {

// The longest frame either side takes. The longest message these calls make
// is one string crossing as an argument or a result; the product plug-in's
// are short texts, and 64 MiB leaves a page room for strings far beyond any
// plug-in's while a 32-bit runner still has memory for the copies a string
// takes on its way (the engine's, its UTF-8, the frame's, the reader's).
constexpr uint32_t kLongestFrame = 64u << 20;
// The most arguments a call carries: the engine's own cap of a call's arguments.
constexpr uint32_t kMostArguments = 65534;

// Null for a length a frame may have (kind and call number included), else what is wrong.
const char* FrameLengthViolation(uint32_t length);

class MessageWriter {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U32(uint32_t value) { Raw(&value, sizeof value); }
  void U64(uint64_t value) { Raw(&value, sizeof value); }
  void I32(int32_t value) { Raw(&value, sizeof value); }
  void F64(double value) { Raw(&value, sizeof value); }
  void Bool(bool value) { U8(value ? 1 : 0); }
  void Bytes(const char* data, uint32_t size) {
    U32(size);
    Raw(data, size);
  }
  void Text(const std::string& text) { Bytes(text.data(), static_cast<uint32_t>(text.size())); }
  void Raw(const void* data, size_t size);

  std::vector<uint8_t>& Data() { return bytes_; }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::vector<uint8_t> bytes_;
};

class MessageReader {
 public:
  MessageReader() = default;
  MessageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t U8() { return Number<uint8_t>(); }
  uint32_t U32() { return Number<uint32_t>(); }
  uint64_t U64() { return Number<uint64_t>(); }
  int32_t I32() { return Number<int32_t>(); }
  double F64() { return Number<double>(); }
  bool Bool() { return U8() != 0; }
  // A count of things that follow, each at least `leastBytes` long: zero,
  // and the message failed, when what is left cannot hold them or there are
  // more than `most`, so that nothing is made for a count before its bytes.
  uint32_t Count(size_t leastBytes, uint32_t most);
  // A counted run of bytes, borrowed from the message.
  const char* Bytes(uint32_t* size);
  std::string Text();

  // Whether every read so far had its bytes.
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }

 private:
  bool Take(void* out, size_t size);
  // A number as written, or zero once the message is short of it.
  template <typename T>
  T Number() {
    T value;
    Take(&value, sizeof value);
    return value;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace npzhost::plugin_process
