// The only places where text changes form between the companion control
// (BSTR, UTF-16) and page script (NPString, UTF-8). UTF-8 in both directions,
// whatever the thread's code page. Each returns false for out of memory, the
// one failure, and then leaves nothing allocated.
#pragma once

#include "module/common/byte_string.h"
#include "module/common/scoped_bstr.h"
#include "npapi/npruntime.h"

namespace npz {

// Consumes `text` (freed on every path) and, on success only, writes a
// script string in host memory into `result`. Text ends at the first U+0000.
bool BstrToVariant(ScopedBstr text, NPVariant* result);

// Exactly UTF8Length bytes of a string variant, NULs included; empty for any
// other type. The variant is only read.
bool VariantToBytes(const NPVariant& value, ByteString* bytes);

// A new BSTR of the text up to its first NUL; a null text gives null.
bool BytesToBstr(const char* text, ScopedBstr* result);

// A new BSTR with exactly the source's byte count; null for null.
bool CopyBstr(BSTR source, ScopedBstr* copy);

}  // namespace npz
