// Owns one BSTR and frees it exactly once, with SysFreeString.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace npz {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR owned) : bstr_(owned) {}
  ~ScopedBstr() { Reset(); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  // Moving hands over the one free: the source is left null.
  ScopedBstr(ScopedBstr&& other) noexcept : bstr_(other.Detach()) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }

  BSTR Get() const { return bstr_; }
  // For out-parameters: frees what is held, then lets the callee write the new string.
  BSTR* Receive() { Reset(); return &bstr_; }
  void Reset(BSTR replacement = nullptr) {
    if (bstr_) SysFreeString(bstr_);
    bstr_ = replacement;
  }
  BSTR Detach() {
    BSTR held = bstr_;
    bstr_ = nullptr;
    return held;
  }

 private:
  BSTR bstr_ = nullptr;
};

}  // namespace npz
