#include "module/script/value_conversion.h"

#include <windows.h>

#include <utility>

#include "module/common/memory_functions.h"
#include "module/entry/host_functions.h"

namespace npz {

bool BstrToVariant(ScopedBstr given, NPVariant* result) {
  // Taken over here so that it is freed when this function returns, after
  // the working text, on every path.
  ScopedBstr text(std::move(given));
  ByteString utf8;
  if (text.Get()) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.Get(), -1, nullptr, 0, nullptr, nullptr);
    int length = size - 1;  // the size counts the terminating NUL
    if (length > 0) {
      if (!utf8.Reserve(static_cast<uint32_t>(size))) return false;
      // Anything but the measured size leaves bytes unwritten; those must
      // never reach script.
      if (WideCharToMultiByte(CP_UTF8, 0, text.Get(), -1, utf8.MutableData(), size, nullptr,
                              nullptr) != size) {
        return false;
      }
      utf8.SetLength(static_cast<uint32_t>(length));
    }
  }
  // Host memory only once the conversion has succeeded.
  auto* buffer = static_cast<char*>(NPN_MemAlloc(utf8.Length() + 1));
  if (!buffer) return false;
  memcpy(buffer, utf8.Data(), utf8.Length());
  buffer[utf8.Length()] = 0;
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = buffer;
  result->value.stringValue.UTF8Length = utf8.Length();
  return true;
}

bool VariantToBytes(const NPVariant& value, ByteString* bytes) {
  bytes->Clear();
  if (value.type != NPVariantType_String) return true;
  const NPString& text = value.value.stringValue;
  return bytes->Append(text.UTF8Characters, text.UTF8Length);
}

bool BytesToBstr(const char* text, ScopedBstr* result) {
  result->Reset();
  if (!text) return true;
  int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (count == 0) return false;  // not convertible: reported like lack of memory
  ScopedBstr converted(SysAllocStringLen(nullptr, static_cast<UINT>(count - 1)));
  if (!converted.Get()) return false;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, converted.Get(), count) != count) return false;
  *result = std::move(converted);
  return true;
}

bool CopyBstr(BSTR source, ScopedBstr* copy) {
  copy->Reset();
  if (!source) return true;
  copy->Reset(SysAllocStringByteLen(reinterpret_cast<const char*>(source),
                                    SysStringByteLen(source)));
  return copy->Get() != nullptr;
}

}  // namespace npz
