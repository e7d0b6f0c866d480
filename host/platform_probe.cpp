#include "host/platform_probe.h"

#include <new>

#include <oleauto.h>

#include "host/allocation_faults.h"
#include "host/host_memory_heap.h"

namespace npzhost {

namespace {
// The hooks use this without a null test, so it is set before the first slot is patched and
// cleared after the last is restored.
PlatformProbe* g_probe = nullptr;

// The module's process-heap blocks come from the host memory heap: in a
// 64-bit process above 4 GiB, so that its own records (the one its window
// slot holds, the script object it hands the host) show a pointer cut short.
HANDLE ServingHeap(HANDLE heap) { return heap == GetProcessHeap() ? HostMemoryHeap() : heap; }
}  // namespace

// Compares predefined root handles only; a key opened below one of them gives "HKEY(other)".
const char* HiveName(HKEY hive) {
  if (hive == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (hive == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (hive == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return "HKEY(other)";
}

// The replacements, with the originals' signatures and calling conventions.
struct ProbeHooks {
  static LPVOID WINAPI HeapAllocHook(HANDLE heap, DWORD flags, SIZE_T size) {
    // Asked first, so a forced failure neither touches the heap nor counts as an allocation.
    if (AllocationFaults::Instance().ShouldFail(AllocationPath::ModuleHeap)) return nullptr;
    LPVOID block = g_probe->heap_.Allocate(ServingHeap(heap), flags, size);
    if (block) ++g_probe->heapAllocations_;
    return block;
  }

  static BOOL WINAPI HeapFreeHook(HANDLE heap, DWORD flags, LPVOID block) {
    // Must map the heap exactly as HeapAllocHook does, or the block would be returned to a heap it
    // did not come from. A block the module got before the patch is unknown to heap_ and is
    // refused as a foreign free.
    return g_probe->heap_.Free(ServingHeap(heap), flags, block);
  }

  static void Made(BSTR made) {
    if (!made) return;
    g_probe->moduleBstrs_.insert(made);
    ++g_probe->bstrAllocations_;
  }

  static BSTR WINAPI SysAllocStringLenHook(const OLECHAR* text, UINT length) {
    if (AllocationFaults::Instance().ShouldFail(AllocationPath::SysAllocStringLen)) {
      return nullptr;
    }
    BSTR made = SysAllocStringLen(text, length);
    Made(made);
    return made;
  }

  static BSTR WINAPI SysAllocStringByteLenHook(LPCSTR bytes, UINT length) {
    if (AllocationFaults::Instance().ShouldFail(AllocationPath::SysAllocStringByteLen)) {
      return nullptr;
    }
    BSTR made = SysAllocStringByteLen(bytes, length);
    Made(made);
    return made;
  }

  static void WINAPI SysFreeStringHook(BSTR text) {
    if (text) {
      // A string the module made itself is copied before it is freed, when its content is final.
      // SysStringLen counts whole characters, so a 5-byte string from SysAllocStringByteLen counts
      // as 2. A string the host handed out is freed without being copied; one in neither set is
      // stray.
      if (g_probe->moduleBstrs_.erase(text)) {
        g_probe->allocatedTexts_.emplace_back(text, SysStringLen(text));
      } else if (!g_probe->handedOutBstrs_.erase(text)) {
        ++g_probe->strayFrees_;
        return;  // never hand a stray pointer to the real allocator
      }
    }
    SysFreeString(text);
  }

  static LONG WINAPI RegOpenKeyExAHook(HKEY hive, LPCSTR path, DWORD options, REGSAM access,
                                       PHKEY result) {
    // No exception may reach the plug-in's frames: out of memory, the open
    // goes unrecorded and the registry answers it.
    std::string keyPath;
    std::optional<LONG> forced;
    try {
      if (path) keyPath = path;
      if (g_probe->openOverride) forced = g_probe->openOverride(hive, keyPath);
    } catch (const std::bad_alloc&) {
      keyPath.clear();
    }
    LONG answer;
    if (forced) {
      answer = *forced;
      if (answer == ERROR_SUCCESS) {
        answer = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, result);
      }
    } else {
      answer = RegOpenKeyExA(hive, path, options, access, result);
    }
    try {
      if (answer == ERROR_SUCCESS) g_probe->openKeys_.insert(*result);
      g_probe->Log({hive, std::move(keyPath), options, access, answer});
    } catch (const std::bad_alloc&) {
    }
    return answer;
  }

  static LONG WINAPI RegCloseKeyHook(HKEY key) {
    // Counts each call, including closes of keys that openKeys_ does not hold.
    ++g_probe->closes_;
    g_probe->openKeys_.erase(key);
    return RegCloseKey(key);
  }

  static LONG_PTR WINAPI SetWindowLongPtrAHook(HWND window, int index, LONG_PTR value) {
    LONG_PTR previous = 0;
    // Imitates the real failure: 0 returned and the last error set. Since 0 can also be a genuine
    // previous value, the caller has to look at the last error. Other indexes, GWLP_USERDATA among
    // them, still reach the window.
    if (index == GWLP_WNDPROC && g_probe->failWindowProcedure) {
      SetLastError(*g_probe->failWindowProcedure);
    } else {
      previous = SetWindowLongPtrA(window, index, value);
    }
    g_probe->windowLongCalls_.push_back({window, index, value, previous});
    return previous;
  }

  static HRESULT WINAPI CoInitializeHook(LPVOID reserved) {
    // A forced result means COM was not initialized by this call, while CoUninitializeHook passes
    // each call on; a module that uninitializes after a forced failure upsets the thread's real
    // count.
    HRESULT result =
        g_probe->failCoInitialize ? *g_probe->failCoInitialize : CoInitialize(reserved);
    g_probe->coInitializeResults_.push_back(result);
    return result;
  }

  static void WINAPI CoUninitializeHook() {
    ++g_probe->coUninitializeCalls_;
    CoUninitialize();
  }

  static HRESULT WINAPI CoCreateInstanceHook(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                             REFIID iid, LPVOID* object) {
    HRESULT result;
    // A forced failure still stores leftBehind in *object, so the module may find a non-null
    // pointer beside an error code.
    if (g_probe->failCoCreateInstance) {
      *object = g_probe->leftBehind;
      result = *g_probe->failCoCreateInstance;
    } else {
      result = CoCreateInstance(clsid, outer, context, iid, object);
    }
    g_probe->coCreations_.push_back({clsid, outer == nullptr, context, iid, *object, result});
    return result;
  }
};

PlatformProbe::PlatformProbe(HMODULE plugin) {
  g_probe = this;
  // Building the ImportPatch installs it at once. A function the plug-in does not import by name
  // yields a null slot and an idle patch, which AllInstalled then reports.
  auto patch = [&](const char* dll, const char* function, void* hook) {
    patches_.emplace_back(plugin, dll, function, hook);
  };
  patch("KERNEL32.dll", "HeapAlloc", reinterpret_cast<void*>(&ProbeHooks::HeapAllocHook));
  patch("KERNEL32.dll", "HeapFree", reinterpret_cast<void*>(&ProbeHooks::HeapFreeHook));
  patch("OLEAUT32.dll", "SysAllocStringLen",
        reinterpret_cast<void*>(&ProbeHooks::SysAllocStringLenHook));
  patch("OLEAUT32.dll", "SysAllocStringByteLen",
        reinterpret_cast<void*>(&ProbeHooks::SysAllocStringByteLenHook));
  patch("OLEAUT32.dll", "SysFreeString", reinterpret_cast<void*>(&ProbeHooks::SysFreeStringHook));
  patch("ADVAPI32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&ProbeHooks::RegOpenKeyExAHook));
  patch("ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void*>(&ProbeHooks::RegCloseKeyHook));
  // In 32-bit Windows SetWindowLongPtrA is only a macro for SetWindowLongA, so the import's name
  // depends on the build.
  patch("USER32.dll", kWindowLongImport,
        reinterpret_cast<void*>(&ProbeHooks::SetWindowLongPtrAHook));
  patch("ole32.dll", "CoInitialize", reinterpret_cast<void*>(&ProbeHooks::CoInitializeHook));
  patch("ole32.dll", "CoUninitialize", reinterpret_cast<void*>(&ProbeHooks::CoUninitializeHook));
  patch("ole32.dll", "CoCreateInstance",
        reinterpret_cast<void*>(&ProbeHooks::CoCreateInstanceHook));
}

PlatformProbe::PlatformProbe() = default;

void PlatformProbe::Replay(const RegistryOpen& open) {
  if (openOverride) openOverride(open.hive, open.path);
  Log(open);
}

void PlatformProbe::Log(RegistryOpen open) {
  if (!logOpenPaths) {
    if (opens_.size() == kMostUnpathedOpens) return;
    std::string().swap(open.path);  // its room too, which assigning would keep
  }
  opens_.push_back(std::move(open));
}

void PlatformProbe::Replay(const ComCreation& creation) { coCreations_.push_back(creation); }

PlatformProbe::~PlatformProbe() {
  patches_.clear();
  // A probe made later may have taken over the pointer, which must then stay.
  if (g_probe == this) g_probe = nullptr;
}

PlatformProbe* PlatformProbe::Current() { return g_probe; }

bool PlatformProbe::AllInstalled() const {
  for (const ImportPatch& patch : patches_) {
    if (!patch.Installed()) return false;
  }
  // With no patches at all the answer is false, not vacuously true.
  return !patches_.empty();
}

// Resets counts and logs only. The live heap blocks, outstanding BSTRs and open keys stay tracked:
// forgetting moduleBstrs_, say, would turn a proper later free into a stray one. The forced
// failures stay set too.
void PlatformProbe::ClearLogs() {
  heapAllocations_ = 0;
  strayFrees_ = 0;
  bstrAllocations_ = 0;
  allocatedTexts_.clear();
  opens_.clear();
  closes_ = 0;
  windowLongCalls_.clear();
  coInitializeResults_.clear();
  coUninitializeCalls_ = 0;
  coCreations_.clear();
}

// Sums the sizes asked for, without guard bytes or blocks held back after a free: live blocks of
// 24 and 40 bytes give 64.
size_t PlatformProbe::LiveHeapBytes() const {
  size_t bytes = 0;
  for (const auto& block : heap_.Live()) bytes += block.second;
  return bytes;
}

// Call this for a BSTR the module is to free but did not allocate through the hooks; otherwise
// SysFreeStringHook counts it as stray and leaves it unfreed.
void PlatformProbe::TrackHandedOutBstr(BSTR handedOut) {
  if (handedOut) handedOutBstrs_.insert(handedOut);
}

}  // namespace npzhost
