// Patches one entry of a loaded module's import address table, so that the
// module's calls to a system function reach a replacement first. The module
// itself carries no hooks: this is how the host side observes and fails the
// platform calls it makes.
#pragma once

#include <windows.h>

namespace npzhost {

class ImportPatch {
 public:
  ImportPatch() = default;
  // `dll` is matched without regard to case; `replacement` must have the
  // original's signature and calling convention.
  ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
  ~ImportPatch();
  ImportPatch(ImportPatch&& other) noexcept;
  ImportPatch& operator=(ImportPatch&& other) noexcept;
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  bool Installed() const { return slot_ != nullptr; }
  void* Original() const { return original_; }

 private:
  void Restore();

  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The address-table slot through which `module` calls dll!function, or null.
void** FindImportSlot(HMODULE module, const char* dll, const char* function);

}  // namespace npzhost
