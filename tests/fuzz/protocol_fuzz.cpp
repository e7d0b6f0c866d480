// What the plug-in's process can send, fuzzed on the build machine itself
// with libFuzzer, ASan and UBSan: frames through the channel (lengths,
// kinds, call numbers, nested requests whose counts a server reads as the
// page side's do), then ring counts through the checks both sides make,
// with the copies they allow done on a ring of the real size. One input is
// split in two: its first byte says where.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/plugin_process/message_buffer.h"
#include "host/plugin_process/plugin_channel.h"
#include "host/plugin_process/ring_counters.h"

namespace {

using namespace npzhost::plugin_process;

// The other side's bytes, as a pipe: every read is whole or fails at the end.
class FuzzedPipe : public PipeEnd {
 public:
  FuzzedPipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(void* data, size_t size) override {
    if (size > size_ - at_) return false;
    std::memcpy(data, data_ + at_, size);
    at_ += size;
    return true;
  }
  bool Write(const void*, size_t) override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Reads a request as the page side reads a class-table call: an object, a
// name, then counted arguments, each made only after its count was checked.
class ArgumentsServer : public MessageServer {
 public:
  void Serve(Message, MessageReader& in, MessageWriter* reply) override {
    if (in.U8() != 0) in.U64();
    if (in.Bool()) in.Text();
    else in.I32();
    const uint32_t count = in.Count(1, kMostArguments);
    std::vector<uint64_t> made(count);
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
      switch (in.U8()) {
        case 2: made[i] = in.Bool(); break;
        case 3: made[i] = static_cast<uint32_t>(in.I32()); break;
        case 4: made[i] = static_cast<uint64_t>(in.F64() != 0); break;
        case 5: {
          uint32_t size = 0;
          const char* bytes = in.Bytes(&size);
          made[i] = size ? static_cast<uint8_t>(bytes[size - 1]) : 0;
          break;
        }
        case 6: in.U8(); in.U64(); break;
        default: break;
      }
    }
    if (reply) reply->U32(static_cast<uint32_t>(made.size()));
  }
};

void FuzzChannel(const uint8_t* data, size_t size) {
  FuzzedPipe pipe(data, size);
  ArgumentsServer server;
  PluginChannel channel(pipe, server);
  channel.readPrefix = [](MessageReader& in) {
    for (int i = 0; i < 3; ++i) in.Count(1, UINT32_MAX);
  };
  bool violated = false;
  channel.onViolation = [&violated](const std::string& what) {
    if (violated || what.empty()) __builtin_trap();  // told once, and told what
    violated = true;
  };
  std::vector<uint8_t> bytes;
  MessageReader reply;
  while (channel.Call(Message::Invoke, MessageWriter(), &bytes, &reply)) {
    reply.U8();
    reply.Text();
  }
  if (!channel.Broken()) __builtin_trap();
}

char g_ring[kRingBytes];
char g_copy[kRingBytes];

uint64_t NextCount(const uint8_t*& data, const uint8_t* end, uint64_t own) {
  uint8_t how = 0;
  uint64_t value = 0;
  if (data < end) how = *data++;
  const size_t take = static_cast<size_t>(end - data) < sizeof value ? end - data : sizeof value;
  std::memcpy(&value, data, take);
  data += take;
  // Near this side's own count mostly, so that the sound paths are walked too.
  return how & 1 ? value : own + (value % (2 * kRingBytes + 3)) - (how & 2 ? kRingBytes : 0);
}

void FuzzRings(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  RingReadCount reader;
  RingWriteCount writer;
  while (data < end) {
    size_t available = 0, room = 0;
    const uint64_t written = NextCount(data, end, reader.Read());
    if (!reader.Check(written, &available)) {
      if (available > kRingBytes || reader.At() >= kRingBytes) __builtin_trap();
      CopyFromRing(g_ring, reader.At(), g_copy, available);
      reader.Consumed(available / 2 + (available & 1));
    } else if (available != 0 || !reader.Violation()) {
      __builtin_trap();
    }
    const uint64_t read = NextCount(data, end, writer.Written());
    if (!writer.Check(read, &room)) {
      if (room > kRingBytes || writer.At() >= kRingBytes) __builtin_trap();
      CopyIntoRing(g_ring, writer.At(), g_copy, room);
      writer.Produced(room / 3);
    } else if (room != 0 || !writer.Violation()) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = size * data[0] / 256 + 1;
  FuzzChannel(data + 1, split - 1);
  FuzzRings(data + split, size - split);
  return 0;
}
