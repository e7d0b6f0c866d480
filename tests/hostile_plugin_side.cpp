// A plug-in's process that speaks the protocol badly on request: started by
// `npzhost page` in place of npzhost's own plug-in side (named by
// NPZHOST_PLUGIN_PROCESS), it answers the start and NP_Initialize as a real
// one would, then at NPP_New does the act NPZ_HOSTILE_ACT names, and waits
// to be ended. "handles" first writes a marker to every standard handle and
// file it may have inherited, then carries on as a sound plug-in side.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/plugin_process/message_buffer.h"
#include "host/plugin_process/plugin_messages.h"
#include "host/plugin_process/process_launch.h"
#include "host/plugin_process/ring_pipe.h"

namespace {

using npzhost::plugin_process::kRingBytes;
using npzhost::plugin_process::Message;
using npzhost::plugin_process::MessageReader;
using npzhost::plugin_process::MessageWriter;
using npzhost::plugin_process::RingPipe;
using npzhost::plugin_process::RingHandles;
using npzhost::plugin_process::SharedRings;

constexpr char kMarker[] = "HOSTILE-PLUGIN-SIDE-WROTE-THIS\n";
constexpr uint8_t kSendersObject = 1;  // an object of the side that sends it

class Side {
 public:
  bool Open(HANDLE pipe) {
    if (!npzhost::plugin_process::ReceiveRings(pipe, &handles_) || !pipe_.Open(handles_)) {
      return false;
    }
    shared_ = static_cast<SharedRings*>(
        MapViewOfFile(handles_.section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedRings)));
    return shared_ != nullptr;
  }

  // A frame as the real side writes it: length, kind, call number, an empty
  // record of host calls, the body; `length` other than 0 is written instead.
  void Send(uint8_t kind, uint32_t call, const MessageWriter& body, uint32_t length = 0) {
    MessageWriter frame;
    frame.U32(0);
    frame.U8(kind);
    frame.U32(call);
    for (int i = 0; i < 3; ++i) frame.U32(0);
    frame.Raw(body.Data().data(), body.Data().size());
    std::vector<uint8_t>& bytes = frame.Data();
    const uint32_t real = static_cast<uint32_t>(bytes.size() - sizeof(uint32_t));
    const uint32_t said = length ? length : real;
    std::memcpy(bytes.data(), &said, sizeof said);
    pipe_.Write(bytes.data(), bytes.size());
  }
  void Reply(uint32_t call, const MessageWriter& body) {
    Send(static_cast<uint8_t>(Message::Reply), call, body);
  }

  Message Receive(uint32_t* call, std::vector<uint8_t>* bytes, MessageReader* in) {
    uint32_t length = 0;
    pipe_.Read(&length, sizeof length);
    bytes->resize(length);
    pipe_.Read(bytes->data(), length);
    *in = MessageReader(bytes->data() + 1, length - 1);
    *call = in->U32();
    return static_cast<Message>((*bytes)[0]);
  }

  // The page side's counts in the shared head, moved as the act says.
  volatile LONG64& PageWritesRead() { return shared_->heads[0].read; }
  volatile LONG64& PagesWritten() { return shared_->heads[0].written; }
  volatile LONG64& WrittenToPage() { return shared_->heads[1].written; }
  void WakePage() { SetEvent(handles_.data[1]); }
  const RingHandles& Handles() const { return handles_; }

 private:
  RingHandles handles_;
  RingPipe pipe_;  // the rings, read and written as the real side does
  SharedRings* shared_ = nullptr;
};

// Writes the marker wherever this process could reach the runner's output:
// its standard handles and every file handle it holds but the rings' (a
// section is a file to Wine, and a write would land in the rings). On a
// thread of its own, bounded, since a write to another process's pipe may wait.
DWORD WINAPI WriteMarkers(void* own) {
  const auto& rings = *static_cast<const RingHandles*>(own);
  DWORD written = 0;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE) {
      WriteFile(handle, kMarker, sizeof kMarker - 1, &written, nullptr);
    }
  }
  for (uintptr_t value = 4; value < 0x4000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (handle != rings.section && GetFileType(handle) == FILE_TYPE_DISK) {
      WriteFile(handle, kMarker, sizeof kMarker - 1, &written, nullptr);
    }
  }
  return 0;
}

void ProbeInheritedHandles(const RingHandles& rings) {
  HANDLE thread = CreateThread(nullptr, 0, WriteMarkers, const_cast<RingHandles*>(&rings), 0,
                               nullptr);
  if (!thread) return;
  WaitForSingleObject(thread, 2000);
  CloseHandle(thread);
}

[[noreturn]] void WaitToBeEnded() {
  for (;;) Sleep(INFINITE);
}

// Asks the page side for the window object of `instance` and gives back
// its id there, for requests about it.
uint64_t WindowObject(Side& side, uint32_t instance) {
  MessageWriter request;
  request.U32(instance);
  side.Send(static_cast<uint8_t>(Message::GetWindowObject), 1, request);
  uint32_t call = 0;
  std::vector<uint8_t> bytes;
  MessageReader in;
  side.Receive(&call, &bytes, &in);
  in.I32();
  in.U8();
  return in.U64();
}

// What is done at NPP_New, in place of answering it once.
void Act(Side& side, const std::string& act, uint32_t call, uint32_t instance) {
  MessageWriter answer;
  answer.I32(0);
  if (act == "written-back") {
    side.WrittenToPage() = side.WrittenToPage() - 1;
    side.WakePage();
  } else if (act == "written-ahead") {
    side.WrittenToPage() = side.WrittenToPage() + 4 * static_cast<LONG64>(kRingBytes);
    side.WakePage();
  } else if (act == "read-ahead") {
    // The page side's next write finds its reader past what it wrote.
    side.PageWritesRead() = side.PagesWritten() + 2 * static_cast<LONG64>(kRingBytes);
    side.Reply(call, answer);
  } else if (act == "read-back") {
    side.PageWritesRead() = 0;
    side.Reply(call, answer);
  } else if (act == "frame-long") {
    side.Send(static_cast<uint8_t>(Message::Reply), call, answer, 1u << 30);
  } else if (act == "frame-lie") {
    // Says 60 MiB and sends a few bytes: the rest never comes.
    side.Send(static_cast<uint8_t>(Message::Reply), call, answer, 60u << 20);
  } else if (act == "unknown-kind") {
    side.Send(200, call, answer);
  } else if (act == "wrong-call") {
    side.Reply(call + 1000, answer);
  } else if (act == "extra-reply") {
    side.Reply(call, answer);
    side.Reply(call, answer);
  } else if (act == "unserved") {
    side.Send(static_cast<uint8_t>(Message::Load), 1, MessageWriter());
  } else if (act == "argument-count") {
    // An invoke of the window with 60 MiB of void arguments, each one byte.
    const uint64_t window = WindowObject(side, instance);
    MessageWriter request;
    request.U64(window);  // a class-table call names the receiver's object by its id alone
    request.Bool(true);
    request.Text("alert");
    const uint32_t count = 60u << 20;
    request.U32(count);
    request.Data().resize(request.Data().size() + count);
    side.Send(static_cast<uint8_t>(Message::Invoke), 2, request);
  } else if (act == "stops-reading") {
    // Asks without end and reads none of the answers: the page side's
    // writes find no room.
    MessageWriter request;
    request.U32(instance);
    for (uint32_t i = 2;; ++i) side.Send(static_cast<uint8_t>(Message::GetWindowObject), i, request);
  }
  WaitToBeEnded();
}

int Serve(Side& side, const std::string& act) {
  for (;;) {
    uint32_t call = 0;
    std::vector<uint8_t> bytes;
    MessageReader in;
    const Message kind = side.Receive(&call, &bytes, &in);
    MessageWriter answer;
    switch (kind) {
      case Message::Hello:
        if (act == "silent-start") WaitToBeEnded();
        break;
      case Message::Load:
      case Message::Initialize:
        answer.Bool(true);
        answer.Text("");
        break;
      case Message::NewInstance: {
        const uint32_t instance = in.U32();
        if (act != "handles") Act(side, act, call, instance);
        answer.I32(0);
        break;
      }
      case Message::SetWindow: answer.I32(0); break;
      case Message::GetScriptableObject:
        answer.I32(0);
        answer.U8(kSendersObject);  // one object, whose class calls answer false
        answer.U64(1);
        answer.U32(in.U32());
        break;
      case Message::DestroyInstance:
        answer.I32(0);
        answer.Bool(false);
        break;
      case Message::CountRemains:
        for (int i = 0; i < 3; ++i) answer.U32(0);
        break;
      case Message::Shutdown: side.Reply(call, answer); return 0;
      case Message::ReleaseObject: continue;
      default: answer.Bool(false); break;
    }
    side.Reply(call, answer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], npzhost::plugin_process::kPluginSideRole) != 0) return 2;
  HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
  const char* named = std::getenv("NPZ_HOSTILE_ACT");
  const std::string act = named ? named : "";
  Side side;
  if (!side.Open(pipe)) return 1;
  if (act == "handles") ProbeInheritedHandles(side.Handles());
  return Serve(side, act);
}
