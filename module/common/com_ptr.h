// Owns one counted reference to a COM interface and releases it exactly once.
#pragma once

namespace npz {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For creation calls that write the interface pointer.
  void** ReceiveVoid() { Reset(); return reinterpret_cast<void**>(&pointer_); }
  // Drops the pointer without releasing it: for what a failed creation call
  // may have left behind, which is not a reference of ours.
  void Discard() { pointer_ = nullptr; }
  // Forgets the pointer before releasing it, so that anything the release
  // sets off finds no reference here.
  void Reset() {
    Interface* held = pointer_;
    pointer_ = nullptr;
    if (held) held->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace npz
