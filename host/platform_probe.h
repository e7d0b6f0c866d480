// Observes, and where asked fails, the platform calls a loaded plug-in makes:
// its heap, BSTRs, registry opens, window subclassing and COM. Installed by
// patching the plug-in's import table; removed again on destruction.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/guarded_heap.h"
#include "host/import_hooks.h"

namespace npzhost {

struct RegistryOpen {
  HKEY hive;
  std::string path;
  DWORD options;
  REGSAM access;
  LONG result;
};

// The window-slot writer the plug-in imports: SetWindowLongPtrA on 64-bit
// Windows; on 32-bit Windows the SDK's SetWindowLongPtrA is SetWindowLongA.
constexpr const char* kWindowLongImport =
    sizeof(void*) == 8 ? "SetWindowLongPtrA" : "SetWindowLongA";

struct WindowLongCall {
  HWND window;
  int index;
  LONG_PTR value;
  LONG_PTR previous;
};

// One CoCreateInstance the plug-in made: what it asked for and what it got.
struct ComCreation {
  CLSID clsid;
  bool outerNull;
  DWORD context;
  IID iid;
  void* written;  // what the out-parameter held afterwards
  HRESULT result;
};

const char* HiveName(HKEY hive);

class PlatformProbe {
 public:
  explicit PlatformProbe(HMODULE plugin);
  // A probe of no module of this process: its logs are what Replay adds,
  // the record of a plug-in probed in its own process.
  PlatformProbe();
  ~PlatformProbe();
  PlatformProbe(const PlatformProbe&) = delete;
  PlatformProbe& operator=(const PlatformProbe&) = delete;

  static PlatformProbe* Current();
  bool AllInstalled() const;

  // Forgets the logs and counters; balances (what is still live) are kept.
  void ClearLogs();

  // As if the hooks had seen it: an open (openOverride sees its path first)
  // or a COM creation.
  void Replay(const RegistryOpen& open);
  void Replay(const ComCreation& creation);

  // --- module heap, guarded (host/guarded_heap.h) ---
  size_t LiveHeapBlocks() const { return heap_.Live().size(); }
  // Address and size of every block the module holds now.
  const std::map<void*, SIZE_T>& LiveHeap() const { return heap_.Live(); }
  size_t LiveHeapBytes() const;
  uint32_t HeapAllocations() const { return heapAllocations_; }
  // Overruns, writes after free and bad frees found since the last call,
  // after a look at every guard and every held-back freed block.
  std::vector<HeapFault> TakeHeapFaults() { return heap_.TakeFaults(); }

  // --- BSTRs: those the module made, and those handed to it that it must free ---
  void TrackHandedOutBstr(BSTR handedOut);  // called by a control that gives one away
  size_t LiveModuleBstrs() const { return moduleBstrs_.size(); }
  size_t LiveHandedOutBstrs() const { return handedOutBstrs_.size(); }
  // Frees of a BSTR that was neither live-made nor live-handed: a double free.
  uint32_t StrayBstrFrees() const { return strayFrees_; }
  uint32_t BstrAllocations() const { return bstrAllocations_; }
  const std::vector<std::wstring>& AllocatedBstrTexts() const { return allocatedTexts_; }

  // --- registry ---
  const std::vector<RegistryOpen>& Opens() const { return opens_; }
  uint32_t Closes() const { return closes_; }
  size_t KeysLeftOpen() const { return openKeys_.size(); }
  // Answers an open without the registry when it returns a value (to fake
  // access denied, say); the real registry answers otherwise.
  std::function<std::optional<LONG>(HKEY, const std::string&)> openOverride;
  // False logs each open with an empty path: for walks whose paths would not
  // fit in memory; openOverride still sees every path. Then the log keeps
  // the first kMostUnpathedOpens opens only, as the records made from it do.
  bool logOpenPaths = true;
  static constexpr size_t kMostUnpathedOpens = 1u << 20;

  // --- windows ---
  const std::vector<WindowLongCall>& WindowLongCalls() const { return windowLongCalls_; }
  // Makes SetWindowLongPtrA(GWLP_WNDPROC) fail with this error, as for a window
  // of another process: it answers 0, sets the error and changes nothing.
  std::optional<DWORD> failWindowProcedure;

  // --- COM ---
  // Makes CoInitialize answer this without initialising anything.
  std::optional<HRESULT> failCoInitialize;
  const std::vector<HRESULT>& CoInitializeResults() const { return coInitializeResults_; }
  uint32_t CoUninitializeCalls() const { return coUninitializeCalls_; }
  const std::vector<ComCreation>& CoCreations() const { return coCreations_; }
  uint32_t CoCreateInstanceCalls() const { return static_cast<uint32_t>(coCreations_.size()); }
  // Makes CoCreateInstance answer this failure, writing `leftBehind` into
  // the out-parameter, as a misbehaving server might.
  std::optional<HRESULT> failCoCreateInstance;
  void* leftBehind = nullptr;

 private:
  friend struct ProbeHooks;

  void Log(RegistryOpen open);

  std::vector<ImportPatch> patches_;
  GuardedHeap heap_;
  uint32_t heapAllocations_ = 0;
  std::set<BSTR> moduleBstrs_;
  std::set<BSTR> handedOutBstrs_;
  uint32_t strayFrees_ = 0;
  uint32_t bstrAllocations_ = 0;
  std::vector<std::wstring> allocatedTexts_;
  std::vector<RegistryOpen> opens_;
  std::set<HKEY> openKeys_;
  uint32_t closes_ = 0;
  std::vector<WindowLongCall> windowLongCalls_;
  std::vector<HRESULT> coInitializeResults_;
  uint32_t coUninitializeCalls_ = 0;
  std::vector<ComCreation> coCreations_;
};

}  // namespace npzhost
