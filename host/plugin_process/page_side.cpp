/*
 * Turns each call on a plug-in into a request to its process and blocks until the reply. Calls go
 * through Ask to the channel, which moves its bytes through WatchedPipe; requests arriving
 * meanwhile come back through Serve on the same stack. When a ring has to be waited for,
 * WatchedPipe asks Waited how long it may sleep, and Waited or Failed calls End once the process
 * is given up. End acts at most once: it sets ended_ and breaks the channel, so pending and later
 * calls fail. Load must come first, since Ask refuses until a process is launched.
 */
#include "host/plugin_process/page_side.h"

#include <algorithm>
#include <cstdio>

namespace npzhost::plugin_process {

namespace {
// A process that is gone has closed its end; one that was ended has this long to go.
constexpr DWORD kEndingMs = 5000;
}  // namespace

// The page side's end: every wait for the plug-in side is bounded by what
// the settings allow, and a process found dead or ended fails the read.
class PluginProcess::WatchedPipe : public PipeEnd {
 public:
  explicit WatchedPipe(PluginProcess& owner) : owner_(owner) {}

  bool Open() { return ring_.Open(owner_.launched_.rings, 1); }

  bool Read(void* data, size_t size) override {
    auto* bytes = static_cast<char*>(data);
    Watch watch;
    while (size > 0) {
      if (owner_.ended_) return false;
      const size_t got = ring_.TryRead(bytes, size);
      bytes += got;
      size -= got;
      if (got) continue;
      if (ring_.Violation()) return Broken();
      // When ArmRead returns false there is no wait, and the loop simply tries the ring again.
      if (ring_.ArmRead() && !Await(ring_.DataEvent(), true, &watch)) return false;
    }
    return true;
  }

  // Bounded as reads are: a plug-in side that stops reading is one that
  // does not answer.
  bool Write(const void* data, size_t size) override {
    auto* bytes = static_cast<const char*>(data);
    Watch watch;
    while (size > 0) {
      if (owner_.ended_) return false;
      const size_t put = ring_.TryWrite(bytes, size);
      bytes += put;
      size -= put;
      if (put) continue;
      if (ring_.Violation()) return Broken();
      if (ring_.ArmWrite() && !Await(ring_.RoomEvent(), false, &watch)) return false;
    }
    return true;
  }

 private:
  // The clock of one Read or Write. Bytes that trickle in do not restart it, so the bounds hold
  // for the whole transfer, but the next Read or Write starts afresh.
  struct Watch {
    ULONGLONG began = GetTickCount64();
    bool reported = false;
    double reportedAt = 0;
  };

  // Waits for the ring's event within the settings' bounds: false once the
  // process has been ended or found gone.
  bool Await(HANDLE event, bool reading, Watch* watch) {
    for (;;) {
      const double next = owner_.Waited((GetTickCount64() - watch->began) / 1000.0,
                                        &watch->reported, &watch->reportedAt);
      if (next < 0) {
        ring_.Disarm();
        return false;
      }
      // The cast drops the fraction of a millisecond, and the added one makes up for it: 0.0004 s
      // left would otherwise be a wait of 0 ms, and the loop would spin until the bound passed.
      const DWORD woke = Wait(event, static_cast<DWORD>(next * 1000) + 1);
      if (woke == WAIT_OBJECT_0) break;
      if (woke != WAIT_TIMEOUT) {
        ring_.Disarm();
        // Gone: what it wrote before it went is still read first.
        if (!reading || !Pending()) return Failed();
        // Reports success though the event never came, so that Read tries the ring again. Once the
        // ring is drained, the next wait finds nothing pending and ends in Failed. A write gets no
        // such grace, as nobody is left to read it.
        return true;
      }
    }
    ring_.Disarm();
    return true;
  }

  // Violated runs the onViolation handler set in the constructor, which ends the process, so the
  // caller only has to return false.
  bool Broken() {
    owner_.channel_.Violated(ring_.Violation());
    return false;
  }

  // The event stands before the process handle because the lowest signalled index is reported:
  // when both are signalled, the data or room is seen first and the exit only on a later wait.
  DWORD Wait(HANDLE event, DWORD ms) {
    HANDLE waits[] = {event, owner_.launched_.process};
    return WaitForMultipleObjects(2, waits, FALSE, ms);
  }

  bool Pending() {
    char byte;
    return ring_.TryPeek(&byte);
  }

  // The crash notice the plug-in side wrote to the pipe as it died.
  void ReadCrashNotice() {
    DWORD available = 0;
    // Peeking first keeps the read below from waiting for a notice that was never written. Nine
    // bytes are the smallest frame: a length of four, a kind of one and a call number of four.
    if (!PeekNamedPipe(owner_.launched_.pipe, nullptr, 0, nullptr, &available, nullptr) ||
        available < 9 || available > 4096) {
      return;
    }
    std::vector<uint8_t> bytes(available);
    // The read is overlapped but waited for right here, so the buffer and this structure, both
    // local, outlive it.
    OVERLAPPED read{};
    read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    const BOOL now = ReadFile(owner_.launched_.pipe, bytes.data(), available, nullptr, &read);
    if ((now || GetLastError() == ERROR_IO_PENDING) &&
        GetOverlappedResult(owner_.launched_.pipe, &read, &got, TRUE) && got == available) {
      MessageReader in(bytes.data(), bytes.size());
      in.U32();
      const bool crash = in.U8() == static_cast<uint8_t>(Message::Crashed);
      for (int i = 0; i < 3; ++i) in.U32();
      const std::string text = in.Text();
      // Kept only if every field had its bytes; otherwise End falls back on the exit status.
      if (crash && in.Ok()) owner_.crashNotice_ = text;
    }
    CloseHandle(read.hEvent);
  }

  bool Failed() {
    if (!owner_.ended_ && !owner_.shuttingDown_) {
      ReadCrashNotice();
      // The empty text tells End to describe the crash itself, from the notice or the exit status.
      owner_.End(ProcessEnd::Cause::Crashed, std::string());
    }
    return false;
  }

  PluginProcess& owner_;
  RingEnd ring_;
};

// Members are built in the order the class declares them, not the order written here: pipe_ must
// stay declared before channel_, which is given *pipe_, and channel_ before objects_, which is
// given the channel.
PluginProcess::PluginProcess(FakeBrowser& browser, PlatformProbe& probe,
                             const ProcessSettings& settings)
    : browser_(browser),
      settings_(settings),
      pipe_(std::make_unique<WatchedPipe>(*this)),
      channel_(*pipe_, *this),
      objects_(browser, channel_),
      records_(browser, probe) {
  objects_.instanceOf = [this](NPP npp) { return InstanceOf(npp); };
  objects_.nppOf = [this](uint32_t instance) {
    auto found = npps_.find(instance);
    return found == npps_.end() ? nullptr : found->second;
  };
  // This copies the function, so it has to follow the assignment above.
  records_.nppOf = objects_.nppOf;
  channel_.readPrefix = [this](MessageReader& in) { records_.Read(in); };
  // A plug-in's process that breaks the protocol is ended as one that crashed.
  channel_.onViolation = [this](const std::string& what) {
    // The text is not empty, so End terminates the process at once instead of waiting for it to
    // exit by itself.
    End(ProcessEnd::Cause::Crashed, "protocol broken: " + what);
  };
}

// The exports are released last, when the process has been shut down or had already ended and can
// no longer use them.
PluginProcess::~PluginProcess() {
  if (Alive()) Shutdown();
  objects_.PeerGone();
  objects_.ReleaseExports();
  CloseLaunched(&launched_);
}

// Zero means unknown: NewInstance counts up before it assigns, so the first instance is 1.
uint32_t PluginProcess::InstanceOf(NPP npp) const {
  auto found = instances_.find(npp);
  return found == instances_.end() ? 0 : found->second;
}

std::vector<NPP> PluginProcess::Instances() const {
  std::vector<NPP> npps;
  for (const auto& [npp, id] : instances_) npps.push_back(npp);
  return npps;
}

// Names the innermost call, the one the plug-in side owes an answer to first. It has to run before
// the stack unwinds, because each Call takes its entry off the list as it returns.
std::string PluginProcess::WaitingFor() const {
  const auto& waiting = channel_.WaitingCalls();
  if (waiting.empty()) return "a call";
  const PluginChannel::Waiting& last = waiting.back();
  std::string text = MessageText(last.kind);
  if (last.about) text += "(" + browser_.IdentifierName(last.about) + ")";
  return text;
}

// With the default settings and no page limit, a wait that has lasted 0 s gets 11 back. At 11 s
// the hang is reported and 45 comes back, and at 56 s the process is ended. While starting_ is
// set, a single bound applies and no hang is reported.
double PluginProcess::Waited(double waited, bool* reported, double* reportedAt) {
  if (ended_) return -1;
  if (starting_) {
    // From the launch on, within the start's bound and the page's own.
    const double since = (GetTickCount64() - startBegan_) / 1000.0;
    const double left = settings_.secondsLeft ? settings_.secondsLeft() : 1e9;
    // Hello and Load share this one budget: if Hello took 40 of 45 seconds, Load has 5 left.
    const double next = std::min(settings_.startSeconds - since, left);
    if (next <= 0) {
      char text[96];
      std::snprintf(text, sizeof text, "no answer within %.3g s%s",
                    left <= 0 ? since : settings_.startSeconds,
                    left <= 0 ? ", the page's time limit" : "");
      End(ProcessEnd::Cause::NoStart, text);
      return -1;
    }
    return next;
  }
  // Caps a single sleep at an hour, which keeps the milliseconds that Await computes well within a
  // DWORD, however large the settings are.
  double next = 3600;
  if (settings_.secondsLeft) {
    const double left = settings_.secondsLeft();
    if (left <= 0) {
      // A call already reported as not answering is a hang, whichever bound ends it.
      if (*reported) {
        End(ProcessEnd::Cause::Hung, "ended at the page's time limit after no answer");
      } else {
        End(ProcessEnd::Cause::Deadline, "ended at the page's time limit");
      }
      return -1;
    }
    next = std::min(next, left);
  }
  if (!*reported) {
    if (waited >= settings_.hangReportSeconds) {
      *reported = true;
      *reportedAt = waited;
      // Called once for each Watch. Control then goes on to the ending bound below, which counts
      // from the moment of this report.
      if (settings_.onHang) settings_.onHang(WaitingFor(), settings_.hangReportSeconds);
    } else {
      return std::min(next, settings_.hangReportSeconds - waited);
    }
  }
  const double ending = *reportedAt + settings_.hangEndSeconds;
  if (waited >= ending) {
    End(ProcessEnd::Cause::Hung, "ended after no answer");
    return -1;
  }
  return std::min(next, ending - waited);
}

// Setting ended_ before anything else makes a second End return at once and Ask refuse new calls.
// WaitingFor and Instances are read here while the interrupted calls are still on the stack.
void PluginProcess::End(ProcessEnd::Cause cause, const std::string& what) {
  if (ended_) return;
  ended_ = true;
  ProcessEnd end;
  end.cause = cause;
  end.call = WaitingFor();
  end.instances = Instances();
  // Only Failed comes here, having found the process gone, so it is given time to exit and leave a
  // status.
  if (cause == ProcessEnd::Cause::Crashed && what.empty()) {
    DWORD status = STILL_ACTIVE;
    bool exited = false;
    if (launched_.process && WaitForSingleObject(launched_.process, kEndingMs) == WAIT_OBJECT_0) {
      exited = GetExitCodeProcess(launched_.process, &status) != FALSE;
    } else if (launched_.process) {
      // exited stays false on this path, so a process terminated here is not described as ended
      // from outside.
      TerminateProcess(launched_.process, 1);  // it closed its end but lives on
    }
    // Once it has answered, the plug-in side ends only when told to or
    // through its crash notice; gone without either and not by an
    // exception, it was ended from outside.
    char text[64];
    // Exception codes are large and read best in hex: 0xC0000005 gives "exit status 0xC0000005". A
    // status of 1 gives "ended from outside, exit status 1" if Hello was answered, and plain "exit
    // status 1" if not.
    std::snprintf(text, sizeof text,
                  status > 0xFFFF        ? "exit status 0x%08lX"
                  : exited && greeted_ ? "ended from outside, exit status %lu"
                                       : "exit status %lu",
                  static_cast<unsigned long>(status));
    end.what = crashNotice_.empty() ? text : crashNotice_;
  } else {
    if (launched_.process) {
      TerminateProcess(launched_.process, 1);
      WaitForSingleObject(launched_.process, kEndingMs);
    }
    end.what = what;
  }
  // Makes every Call still on the stack fail as control returns to it. The callback comes last, so
  // it finds the process already marked as ended.
  channel_.Break();
  objects_.PeerGone();
  if (settings_.onEnd) settings_.onEnd(end);
}

// The reply reads straight from `bytes`, so the caller must keep that vector alive and unchanged
// while it reads.
bool PluginProcess::Ask(Message kind, const MessageWriter& request, std::vector<uint8_t>* bytes,
                        MessageReader* reply) {
  if (!Alive()) return false;
  return channel_.Call(kind, request, bytes, reply);
}

void PluginProcess::Serve(Message kind, MessageReader& in, MessageWriter* reply) {
  if (RemoteObjects::Serves(kind)) {
    objects_.Serve(kind, in, reply);
    return;
  }
  switch (kind) {
    case Message::GetWindowObject: {
      const uint32_t instance = in.U32();
      // An instance that Destroy has already forgotten is answered with an error and a null
      // object.
      auto found = npps_.find(instance);
      NPObject* window = nullptr;
      const NPError result = found == npps_.end() ? NPError(NPERR_INVALID_INSTANCE_ERROR)
                                                  : browser_.Page().GetWindow(&window);
      reply->I32(result);
      objects_.WriteObject(*reply, result == NPERR_NO_ERROR ? window : nullptr);
      // The reference is given back only after WriteObject has used the window.
      if (window) browser_.ReleaseObject(window);
      return;
    }
    case Message::Crashed: crashNotice_ = in.Text(); return;
    default:
      channel_.Violated(std::string("a request the page side does not serve (") +
                        MessageText(kind) + ")");
  }
}

bool PluginProcess::Load(const std::wstring& dll, std::string* error) {
  if (!LaunchPluginSide(settings_.program, &launched_, error)) return false;
  if (!pipe_->Open()) {
    *error = "the shared rings could not be mapped";
    return false;
  }
  MessageWriter request;
  // The path crosses as its raw UTF-16 bytes, not as UTF-8: 10 characters make a text of 20 bytes,
  // and the other side has to read it the same way.
  const std::string path(reinterpret_cast<const char*>(dll.data()), dll.size() * sizeof(wchar_t));
  request.Text(path);
  std::vector<uint8_t> bytes;
  MessageReader reply;
  starting_ = true;
  startBegan_ = GetTickCount64();
  ProcessEnd failed;
  auto onEnd = settings_.onEnd;
  // A failure while loading comes back through `error`, not through the caller's onEnd. The lambda
  // refers to a local, so the caller's function must be put back before this method returns.
  settings_.onEnd = [&failed](const ProcessEnd& end) { failed = end; };
  // First the process itself, then the DLL's loading (its DllMain and its
  // imports'), so that the error says which did not answer.
  greeted_ = Ask(Message::Hello, MessageWriter(), &bytes, &reply);
  const bool answered = greeted_ && Ask(Message::Load, request, &bytes, &reply);
  settings_.onEnd = onEnd;
  starting_ = false;
  if (!answered) {
    const bool started = failed.call != MessageText(Message::Hello);
    const bool silent = failed.cause != ProcessEnd::Cause::Crashed;
    *error = !started ? "the plug-in process did not start (" + failed.what + ")"
             : silent ? "the plug-in process did not finish loading the DLL: its DllMain, or "
                        "one of a DLL it loads, did not return (" + failed.what + ")"
                      : "the plug-in process ended in loading the DLL (" + failed.what + ")";
    return false;
  }
  const bool loaded = reply.Bool();
  *error = reply.Text();
  // A reply cut short fails too, even if its first byte said the DLL was loaded.
  return loaded && reply.Ok();
}

bool PluginProcess::Initialize(bool extendedTable, std::string* error) {
  MessageWriter request;
  request.Bool(extendedTable);
  std::vector<uint8_t> bytes;
  MessageReader reply;
  if (!Ask(Message::Initialize, request, &bytes, &reply)) {
    *error = "the plug-in process ended in NP_Initialize";
    return false;
  }
  const bool started = reply.Bool();
  *error = reply.Text();
  return started && reply.Ok();
}

NPError PluginProcess::NewInstance(NPP npp, const std::vector<const char*>& names,
                                   const std::vector<const char*>& values) {
  const uint32_t instance = ++nextInstance_;
  // Both maps are filled before the request goes out, because the plug-in may call back about this
  // instance, for its window say, before the reply arrives.
  instances_[npp] = instance;
  npps_[instance] = npp;
  MessageWriter request;
  request.U32(instance);
  request.U32(static_cast<uint32_t>(names.size()));
  // `values` needs at least as many entries as `names`, since both are indexed by the same count.
  for (size_t i = 0; i < names.size(); ++i) {
    for (const char* text : {names[i], values[i]}) {
      // The flag keeps a null text apart from an empty one: "src" with a null value goes out as 1,
      // "src", 0.
      request.Bool(text != nullptr);
      if (text) request.Text(text);
    }
  }
  std::vector<uint8_t> bytes;
  MessageReader reply;
  if (!Ask(Message::NewInstance, request, &bytes, &reply)) return NPERR_GENERIC_ERROR;
  const NPError result = static_cast<NPError>(reply.I32());
  // A reply too short to hold a result would read as 0, which is success, so Ok() decides first.
  return reply.Ok() ? result : NPError(NPERR_GENERIC_ERROR);
}

NPError PluginProcess::SetWindow(NPP npp, uint32_t width, uint32_t height, bool child) {
  MessageWriter request;
  // An NPP that is not in instances_ is sent as instance 0.
  request.U32(InstanceOf(npp));
  request.U32(width);
  request.U32(height);
  request.Bool(child);
  std::vector<uint8_t> bytes;
  MessageReader reply;
  if (!Ask(Message::SetWindow, request, &bytes, &reply)) return NPERR_GENERIC_ERROR;
  const NPError result = static_cast<NPError>(reply.I32());
  return reply.Ok() ? result : NPError(NPERR_GENERIC_ERROR);
}

// Returns null with NPERR_GENERIC_ERROR when the exchange fails. `error` may be null if the caller
// does not want the result.
NPObject* PluginProcess::ScriptableObject(NPP npp, NPError* error) {
  MessageWriter request;
  request.U32(InstanceOf(npp));
  std::vector<uint8_t> bytes;
  MessageReader reply;
  NPError result = NPERR_GENERIC_ERROR;
  NPObject* object = nullptr;
  if (Ask(Message::GetScriptableObject, request, &bytes, &reply)) {
    result = static_cast<NPError>(reply.I32());
    object = objects_.ReadObject(reply);
  }
  if (error) *error = result;
  return object;
}

NPError PluginProcess::Destroy(NPP npp, bool* windowLeftSubclassed) {
  *windowLeftSubclassed = false;
  const uint32_t instance = InstanceOf(npp);
  MessageWriter request;
  request.U32(instance);
  std::vector<uint8_t> bytes;
  MessageReader reply;
  NPError result = NPERR_GENERIC_ERROR;
  // The maps still hold the instance during this call, so host calls the plug-in makes while it is
  // being destroyed find their NPP. An unknown NPP sends nothing and returns the generic error.
  if (instance && Ask(Message::DestroyInstance, request, &bytes, &reply)) {
    result = static_cast<NPError>(reply.I32());
    *windowLeftSubclassed = reply.Bool();
  }
  // What the plug-in side may still say of the instance names no NPP now.
  instances_.erase(npp);
  npps_.erase(instance);
  return result;
}

// Has to be asked before Shutdown. If the process cannot answer, every count stays zero, so zeros
// alone do not prove that nothing was held.
Remains PluginProcess::PluginSideRemains() {
  Remains remains;
  std::vector<uint8_t> bytes;
  MessageReader reply;
  if (Ask(Message::CountRemains, MessageWriter(), &bytes, &reply)) {
    remains.objects = reply.U32();
    remains.blocks = reply.U32();
    remains.heapFaults = reply.U32();
  }
  return remains;
}

void PluginProcess::Shutdown() {
  std::vector<uint8_t> bytes;
  MessageReader reply;
  Ask(Message::Shutdown, MessageWriter(), &bytes, &reply);
  shuttingDown_ = true;
  // Set directly and not through End, so an orderly shutdown does not call onEnd.
  ended_ = true;
  objects_.PeerGone();
  // The process gets kEndingMs to leave by itself before it is terminated.
  if (launched_.process && WaitForSingleObject(launched_.process, kEndingMs) != WAIT_OBJECT_0) {
    TerminateProcess(launched_.process, 1);
  }
}

}  // namespace npzhost::plugin_process
