/*
 * Reads the PE headers of a module already mapped into this process to find its address ranges.
 * The section table is turned into ranges paired with their flags, and the lookups filter that
 * list. Nothing is copied, so returned pointers are valid only while the module stays loaded.
 */
#include "tests/module_image.h"

#include <cstring>

namespace npztest {

namespace {
const IMAGE_NT_HEADERS* HeadersOf(HMODULE module) {
  auto* base = reinterpret_cast<const BYTE*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

std::vector<std::pair<ImageRange, DWORD>> SectionsOf(HMODULE module) {
  auto* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_NT_HEADERS* nt = HeadersOf(module);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  std::vector<std::pair<ImageRange, DWORD>> sections;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // VirtualSize is the size in memory, so zero-filled data that has no bytes in the file is
    // covered too.
    const BYTE* begin = base + section->VirtualAddress;
    sections.push_back({{begin, begin + section->Misc.VirtualSize}, section->Characteristics});
  }
  return sections;
}
}  // namespace

ImageRange ImageOf(HMODULE module) {
  auto* base = reinterpret_cast<const BYTE*>(module);
  return {base, base + HeadersOf(module)->OptionalHeader.SizeOfImage};
}

std::vector<ImageRange> WritableSectionsOf(HMODULE module) {
  std::vector<ImageRange> writable;
  for (const auto& section : SectionsOf(module)) {
    if (section.second & IMAGE_SCN_MEM_WRITE) writable.push_back(section.first);
  }
  return writable;
}

ImageRange SectionHolding(HMODULE module, const void* address) {
  for (const auto& section : SectionsOf(module)) {
    if (section.first.Contains(address)) return section.first;
  }
  return {nullptr, nullptr};
}

std::vector<const BYTE*> FindInWritableSections(HMODULE module, const void* bytes, size_t size) {
  std::vector<const BYTE*> found;
  for (const ImageRange& section : WritableSectionsOf(module)) {
    // Sections start on an aligned address, so steps of four visit the aligned places. The bound
    // keeps memcmp inside the section.
    for (const BYTE* at = section.begin; at + size <= section.end; at += 4) {
      if (std::memcmp(at, bytes, size) == 0) found.push_back(at);
    }
  }
  return found;
}

}  // namespace npztest
