// Patches one entry of a loaded module's import address table, so that the
// module's calls to a system function reach a replacement first. The module
// itself carries no hooks: this is how the host side observes and fails the
// platform calls it makes.
#pragma once

#include <windows.h>

namespace npzhost {

// Replaces one function pointer in memory (made writable for the moment of
// the write) and puts the original back when it goes.
class SlotPatch {
 public:
  SlotPatch() = default;
  // A null slot patches nothing.
  SlotPatch(void** slot, void* replacement);
  ~SlotPatch();
  SlotPatch(SlotPatch&& other) noexcept;
  SlotPatch& operator=(SlotPatch&& other) noexcept;
  SlotPatch(const SlotPatch&) = delete;
  SlotPatch& operator=(const SlotPatch&) = delete;

  bool Installed() const { return slot_ != nullptr; }
  void* Original() const { return original_; }
  // Puts the original back now: for a slot in code that may be unloaded
  // before this patch would otherwise go.
  void Restore();

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The address-table slot through which `module` calls dll!function, or null.
void** FindImportSlot(HMODULE module, const char* dll, const char* function);

class ImportPatch : public SlotPatch {
 public:
  ImportPatch() = default;
  // `dll` is matched without regard to case; `replacement` must have the
  // original's signature and calling convention.
  ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement)
      : SlotPatch(FindImportSlot(module, dll, function), replacement) {}
};

}  // namespace npzhost
