/*
 * Walks a loaded module's import directory to the slot that holds a function's address, then swaps
 * that pointer for as long as a SlotPatch owns the slot. Only the named module's calls through
 * that slot are diverted; other modules have tables of their own.
 */
#include "host/import_hooks.h"

#include <cstring>
#include <utility>

namespace npzhost {

namespace {
// Offsets in the image headers are relative to the load address, which is the HMODULE itself.
template <typename T>
T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

void WriteSlot(void** slot, void* value) {
  DWORD oldProtection = 0;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &oldProtection);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), oldProtection, &oldProtection);
}
}  // namespace

void** FindImportSlot(HMODULE module, const char* dll, const char* function) {
  if (!module) return nullptr;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  auto* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress) return nullptr;
  for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
       import->Name; ++import) {
    if (_stricmp(At<char>(module, import->Name), dll) != 0) continue;
    // The loader overwrites the FirstThunk array with addresses, so names are read from
    // OriginalFirstThunk where there is one. The two arrays run in parallel: the name at index 3
    // belongs to the slot at index 3, hence the joint step below.
    auto* names = At<IMAGE_THUNK_DATA>(
        module, import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk);
    auto* slots = At<IMAGE_THUNK_DATA>(module, import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

SlotPatch::SlotPatch(void** slot, void* replacement) : slot_(slot) {
  if (!slot_) return;
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

SlotPatch::~SlotPatch() { Restore(); }

// The source loses its slot, so only one object ever writes the original back.
SlotPatch::SlotPatch(SlotPatch&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), original_(other.original_) {}

SlotPatch& SlotPatch::operator=(SlotPatch&& other) noexcept {
  if (this != &other) {
    // Without this the slot held so far would keep its replacement for good.
    Restore();
    slot_ = std::exchange(other.slot_, nullptr);
    original_ = other.original_;
  }
  return *this;
}

void SlotPatch::Restore() {
  if (slot_) WriteSlot(slot_, original_);
  // Makes a second call, such as the destructor's, do nothing; Original() still answers
  // afterwards.
  slot_ = nullptr;
}

}  // namespace npzhost
