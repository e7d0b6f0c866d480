/*
 * Works out which registry opens an allow-list walk makes, then replays such a list as part of a
 * bare ciraw call. WalkOpens only computes the list and does not touch the registry. Call takes
 * the list from the constructor, reads the page's host name through the host table, tries the
 * opens until one succeeds, and then turns the control's string into one the host owns.
 */
#include "tools/bench/ciraw_baseline.h"

#include <cstring>

namespace npzbench {

namespace {

// Appends the four places of `level`; true when `listed` is found.
bool EntryTest(const std::string& level, const std::string& listed, std::vector<KeyOpen>* opens) {
  const HKEY hives[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  const char* roots[] = {kAllowListRoot, kAllowListRootWow64};
  for (const char* root : roots) {
    for (HKEY hive : hives) {
      // Recorded before the test, so a match is the last open in the list.
      opens->push_back({hive, root + level});
      if (level == listed && hive == HKEY_CURRENT_USER && root == kAllowListRoot) return true;
    }
  }
  return false;
}

// Goes from the full name to its parents, trying "*" as each level unwinds. With nothing listed,
// "a.b" gives four opens each for "a.b", "b", "*" and "*" again, 16 in all; with "b" listed it
// stops after 5.
bool Walk(const std::string& name, const std::string& listed, std::vector<KeyOpen>* opens) {
  if (!name.empty() && EntryTest(name, listed, opens)) return true;
  const size_t dot = name.find('.');
  if (dot != std::string::npos && Walk(name.substr(dot + 1), listed, opens)) return true;
  // The test for "*" keeps this call from recursing into itself forever.
  return name != "*" && Walk("*", listed, opens);
}
}  // namespace

std::vector<KeyOpen> WalkOpens(const std::string& name, const std::string& listed) {
  std::vector<KeyOpen> opens;
  Walk(name, listed, &opens);
  return opens;
}

bool CirawBaseline::Call(NPVariant* result) {
  // window.location.hostname, and everything handed over given back.
  NPObject* window = nullptr;
  if (host_->getvalue(npp_, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) return false;
  NPVariant location, hostname;
  host_->getproperty(npp_, window, host_->getstringidentifier("location"), &location);
  host_->getproperty(npp_, location.value.objectValue, host_->getstringidentifier("hostname"),
                     &hostname);
  char name[256];
  std::memcpy(name, hostname.value.stringValue.UTF8Characters,
              hostname.value.stringValue.UTF8Length < sizeof(name)
                  ? hostname.value.stringValue.UTF8Length
                  : sizeof(name));
  host_->releasevariantvalue(&hostname);
  host_->releasevariantvalue(&location);
  host_->releaseobject(window);

  bool allowed = false;
  // The host name just read does not choose these opens, so the caller must pass a list that fits
  // the page.
  for (const KeyOpen& open : opens_) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(open.hive, open.path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      allowed = true;
      break;
    }
  }
  if (!allowed) return false;

  BSTR received = nullptr;
  control_->Ciraw(&received);
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(received), SysStringByteLen(received));
  char text[256];
  const int size = WideCharToMultiByte(CP_UTF8, 0, copy, -1, nullptr, 0, nullptr, nullptr);
  WideCharToMultiByte(CP_UTF8, 0, copy, -1, text, size, nullptr, nullptr);
  // The host frees a result string with its own allocator, so the bytes must come from memalloc.
  char* buffer = static_cast<char*>(host_->memalloc(static_cast<uint32_t>(size)));
  std::memcpy(buffer, text, static_cast<size_t>(size));
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = buffer;
  // The size counts the terminating zero because the conversion was given length -1: "abc" gives
  // size 4 and length 3.
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(size - 1);
  SysFreeString(copy);
  SysFreeString(received);
  return true;
}

}  // namespace npzbench
