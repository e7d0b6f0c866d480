/*
 * Turns an HRESULT into a name, a hexadecimal value and a meaning, and joins them into one
 * sentence. DescribeHresult searches a fixed table first and asks the system for its message only
 * when the code is not there. HresultSentence builds on that answer and recognises an unlisted
 * code by its name being equal to its value.
 */
#include "tools/npzhost/common/hresult_text.h"

#include <cstdio>

#include "tools/npzhost/common/system_message.h"

namespace npzhost::cli {

namespace {

// One table row; the strings are literals, so the pointers stay valid for the whole run.
struct KnownHresult {
  HRESULT result;
  const char* name;
  const char* meaning;
};

// The answers CoCreateInstance gives for a control that is missing, broken
// or of the wrong kind, and the generic ones.
const KnownHresult kKnown[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success, with nothing done"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object does not offer that interface"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is invalid"},
    {E_POINTER, "E_POINTER", "a pointer is invalid"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {E_UNEXPECTED, "E_UNEXPECTED", "unexpected failure"},
    {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "class not registered"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB", "the class registration could not be read"},
    {REGDB_E_IIDNOTREG, "REGDB_E_IIDNOTREG", "interface not registered"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "the class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE",
     "the server does not make objects of this class"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED", "COM is not initialised on this thread"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "the server DLL was not found"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "the server DLL is broken"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "the class id is malformed"},
    {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE", "the thread's apartment is of another kind"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)",
     "the server DLL, or a DLL it needs, could not be loaded"},
    {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), "HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)",
     "the server DLL is not a 32-bit DLL"},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)",
     "the server DLL lacks DllGetClassObject"},
};

// The cast matches %lX and keeps a failure code, negative as an HRESULT, at eight digits. "0x" and
// those digits take 10 characters and the terminator one more, within the 16.
std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace

HresultText DescribeHresult(HRESULT result) {
  // Only an exact match counts: ERROR_MOD_NOT_FOUND is 126, so its row matches 0x8007007E and not
  // the bare 126.
  for (const KnownHresult& known : kKnown) {
    if (known.result == result) return {known.name, Hex(result), known.meaning};
  }
  return {Hex(result), Hex(result), SystemMessage(static_cast<DWORD>(result))};
}

std::string HresultSentence(HRESULT result) {
  const HresultText text = DescribeHresult(result);
  // An unlisted code is printed once, as "0x8007007F: ..." would be if it had no row, instead of
  // repeating the number in parentheses.
  if (text.name == text.value) return text.value + ": " + text.meaning;
  return text.name + " (" + text.value + "): " + text.meaning;
}

}  // namespace npzhost::cli
