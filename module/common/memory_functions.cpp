// The compiler emits calls to these for struct copies and zeroing; with no C
// runtime linked, the module supplies them. Built with loop-pattern
// recognition off so that the loops are not turned back into calls to
// themselves.
#include "module/common/memory_functions.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  auto* from = static_cast<const unsigned char*>(source);
  while (count--) *to++ = *from++;
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  while (count--) *to++ = static_cast<unsigned char>(value);
  return destination;
}

}  // extern "C"
