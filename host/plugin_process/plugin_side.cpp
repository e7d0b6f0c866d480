#include "host/plugin_process/plugin_side.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "host/host_window.h"
#include "host/plugin_host.h"
#include "host/plugin_process/plugin_channel.h"
#include "host/plugin_process/process_launch.h"
#include "host/plugin_process/probe_records.h"
#include "host/plugin_process/remote_objects.h"
#include "host/plugin_process/ring_pipe.h"

namespace npzhost::plugin_process {

namespace {

HANDLE g_pipe = nullptr;


// Says what ended the process and where, in one frame written straight to
// the pipe (the heap may be what broke), then ends it with the exception's code.
LONG WINAPI SendCrashAndEnd(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  char text[MAX_PATH + 64];
  const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  HMODULE module = nullptr;
  char modulePath[MAX_PATH] = "";
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(record->ExceptionAddress), &module) &&
      GetModuleFileNameA(module, modulePath, sizeof modulePath)) {
    const char* name = std::strrchr(modulePath, '\\');
    std::snprintf(text, sizeof text, "exception 0x%08lX at %s+0x%llX",
                  static_cast<unsigned long>(record->ExceptionCode), name ? name + 1 : modulePath,
                  static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(module)));
  } else {
    std::snprintf(text, sizeof text, "exception 0x%08lX at 0x%llX outside every module",
                  static_cast<unsigned long>(record->ExceptionCode),
                  static_cast<unsigned long long>(address));
  }
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  unsigned char frame[sizeof text + 32];
  size_t at = 0;
  auto put32 = [&](uint32_t value) {
    std::memcpy(frame + at, &value, sizeof value);
    at += sizeof value;
  };
  put32(0);
  frame[at++] = static_cast<unsigned char>(Message::Crashed);
  put32(0);  // no host calls, opens or creations recorded with it
  put32(0);
  put32(0);
  put32(length);
  std::memcpy(frame + at, text, length);
  at += length;
  const uint32_t frameLength = static_cast<uint32_t>(at - sizeof(uint32_t));
  std::memcpy(frame, &frameLength, sizeof frameLength);
  DWORD written = 0;
  if (g_pipe) WriteFile(g_pipe, frame, static_cast<DWORD>(at), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

class PluginSide : private MessageServer {
 public:
  PluginSide() : channel_(pipe_, *this),
                                     objects_(host_.Browser(), channel_) {
    objects_.instanceOf = [this](NPP npp) { return InstanceOf(npp); };
    objects_.nppOf = [this](uint32_t instance) -> NPP {
      auto found = instances_.find(instance);
      return found == instances_.end() ? nullptr : &found->second->npp;
    };
    channel_.writePrefix = [this](MessageWriter& out) {
      if (records_) {
        records_->Write(out);
        return;
      }
      for (int i = 0; i < 3; ++i) out.U32(0);
    };
    host_.Browser().windowObject = [this](NPP npp, NPObject** window) {
      MessageWriter request;
      request.U32(InstanceOf(npp));
      std::vector<uint8_t> bytes;
      MessageReader reply;
      if (!channel_.Call(Message::GetWindowObject, request, &bytes, &reply)) {
        return NPError(NPERR_GENERIC_ERROR);
      }
      const NPError result = static_cast<NPError>(reply.I32());
      NPObject* object = objects_.ReadObject(reply);
      if (result == NPERR_NO_ERROR) *window = object;
      else if (object) host_.Browser().ReleaseObject(object);
      return reply.Ok() ? result : NPError(NPERR_GENERIC_ERROR);
    };
  }
  ~PluginSide() override {
    records_.reset();
    host_.Browser().windowObject = nullptr;
  }

  int Run(const RingHandles& rings) {
    if (!pipe_.Open(rings)) return 1;
    return channel_.ServeUntil(Message::Shutdown) ? 0 : 1;
  }

 private:
  uint32_t InstanceOf(NPP npp) const {
    for (const auto& [id, instance] : instances_) {
      if (&instance->npp == npp) return id;
    }
    return 0;
  }

  HostInstance* Instance(MessageReader& in) {
    auto found = instances_.find(in.U32());
    return found == instances_.end() ? nullptr : found->second.get();
  }

  void Serve(Message kind, MessageReader& in, MessageWriter* reply) override;

  RingPipe pipe_;
  PluginChannel channel_;
  PluginHost host_;
  RemoteObjects objects_;
  std::unique_ptr<ProbeRecordWriter> records_;
  std::map<uint32_t, std::unique_ptr<HostInstance>> instances_;
  std::unique_ptr<HostWindow> content_;
  bool contentTried_ = false;
};

void PluginSide::Serve(Message kind, MessageReader& in, MessageWriter* reply) {
  if (RemoteObjects::Serves(kind)) {
    objects_.Serve(kind, in, reply);
    return;
  }
  std::string error;
  switch (kind) {
    case Message::Hello: return;
    case Message::Load: {
      const std::string bytes = in.Text();
      const std::wstring path(reinterpret_cast<const wchar_t*>(bytes.data()),
                              bytes.size() / sizeof(wchar_t));
      const bool loaded = in.Ok() && host_.Load(path, &error);
      if (loaded) {
        records_ = std::make_unique<ProbeRecordWriter>(host_.Browser(), &host_.Probe());
        records_->instanceOf = objects_.instanceOf;
      }
      reply->Bool(loaded);
      reply->Text(error);
      return;
    }
    case Message::Initialize: {
      const bool started = host_.Start(&error, in.Bool());
      reply->Bool(started);
      reply->Text(error);
      return;
    }
    case Message::NewInstance: {
      const uint32_t id = in.U32();
      const uint32_t count = in.Count(2, UINT32_MAX);  // two presence bytes a pair
      std::vector<std::string> texts;
      std::vector<bool> present;
      for (uint32_t i = 0; i < count * 2 && in.Ok(); ++i) {
        present.push_back(in.Bool());
        texts.push_back(present.back() ? in.Text() : std::string());
      }
      if (!in.Ok() || id == 0 || instances_.count(id)) {
        reply->I32(NPERR_INVALID_PARAM);
        return;
      }
      std::vector<const char*> names, values;
      for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        names.push_back(present[i] ? texts[i].c_str() : nullptr);
        values.push_back(present[i + 1] ? texts[i + 1].c_str() : nullptr);
      }
      auto& instance = instances_[id];
      instance = std::make_unique<HostInstance>();
      reply->I32(host_.NewElementInstance(instance.get(), names, values));
      return;
    }
    case Message::SetWindow: {
      HostInstance* instance = Instance(in);
      const uint32_t width = in.U32(), height = in.U32();
      const bool child = in.Bool();
      if (!instance || !in.Ok()) {
        reply->I32(NPERR_INVALID_INSTANCE_ERROR);
        return;
      }
      if (child && !contentTried_) {
        contentTried_ = true;
        content_ = std::make_unique<HostWindow>(nullptr);
        if (!content_->Handle()) content_.reset();
      }
      reply->I32(child && content_
                     ? host_.SetChildWindow(instance, content_->Handle(), width, height)
                     : host_.SetWindow(instance, width, height));
      return;
    }
    case Message::GetScriptableObject: {
      HostInstance* instance = Instance(in);
      NPError result = NPERR_INVALID_INSTANCE_ERROR;
      NPObject* object = instance ? host_.ScriptableObject(instance, &result) : nullptr;
      reply->I32(result);
      objects_.WriteObject(*reply, object);
      if (object) host_.Browser().ReleaseObject(object);
      return;
    }
    case Message::DestroyInstance: {
      const uint32_t id = in.U32();
      auto found = instances_.find(id);
      if (found == instances_.end()) {
        reply->I32(NPERR_INVALID_INSTANCE_ERROR);
        reply->Bool(false);
        return;
      }
      HostInstance* instance = found->second.get();
      const NPError result = host_.Destroy(instance);
      const bool subclassed = host_.WindowLeftSubclassed(instance);
      // As a browser ends an instance: its objects go whatever their counts.
      objects_.ForgetExportsOf(&instance->npp);
      host_.Browser().InvalidateObjectsOf(&instance->npp);
      instances_.erase(found);
      reply->I32(result);
      reply->Bool(subclassed);
      return;
    }
    case Message::CountRemains: {
      FakeBrowser& browser = host_.Browser();
      const size_t pageModel = 2, seenByPageSide = objects_.LiveProxies() + objects_.Exports();
      const size_t live = browser.LiveObjectCount();
      reply->U32(static_cast<uint32_t>(live > pageModel + seenByPageSide
                                           ? live - pageModel - seenByPageSide
                                           : 0));
      reply->U32(static_cast<uint32_t>(browser.LiveAllocations()));
      reply->U32(records_ ? static_cast<uint32_t>(host_.Probe().TakeHeapFaults().size()) : 0);
      return;
    }
    case Message::Shutdown: host_.Stop(); return;
    default: reply->Bool(false); return;
  }
}

}  // namespace

std::optional<int> RunIfPluginSide(const std::vector<std::string>& words) {
  if (words.size() != 2 || words[0] != kPluginSideRole) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(words[1].c_str(), &end, 10);
  if (!end || *end || words[1].empty()) return 2;
  g_pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(SendCrashAndEnd);
  CoInitialize(nullptr);
  RingHandles rings;
  int status = 1;
  if (ReceiveRings(g_pipe, &rings)) {
    PluginSide side;
    status = side.Run(rings);
  }
  CoUninitialize();
  return status;
}

}  // namespace npzhost::plugin_process
