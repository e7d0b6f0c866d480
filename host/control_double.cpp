/*
 * Plays the companion control for tests, with scripted answers and counted calls. COM reaches the
 * static factory through the registration, and the factory makes doubles that all read one script
 * and write one set of counts. Each companion operation runs inside During, which keeps the object
 * alive if its last reference is dropped meanwhile. The script, counts and factory are globals, so
 * they outlast any single registration.
 */
#include "host/control_double.h"

#include "host/platform_probe.h"

namespace npzhost {

namespace {

ControlScript g_script;
ControlCounts g_counts;

class ControlDouble final : public npz::ICompanionControl {
 public:
  // The creation reference comes from the initial value of references_ and does not show up in the
  // addRef count.
  ControlDouble() { ++g_counts.created; ++g_counts.live; }
  virtual ~ControlDouble() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == npz::IID_ICompanionControl) {
      *object = static_cast<npz::ICompanionControl*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++g_counts.addRef;
    return ++references_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ++g_counts.release;
    // The hook runs on every Release, including the one CreateInstance makes, and it still finds
    // the reference in place.
    if (g_script.onRelease) g_script.onRelease();
    ULONG left = --references_;
    if (left == 0) {
      // If onCall drops the only reference during Ciraw, the count goes from 1 to 0 while
      // callsRunning_ is 1. The object then stays, and During destroys it after the answer has
      // been written.
      if (callsRunning_ != 0) {
        ++g_counts.lastReleaseDuringCall;  // goes once the operation returns
      } else {
        Destroy();
      }
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE Ciraw(BSTR* result) override {
    ++g_counts.ciraw;
    return During([&] { return Answer(g_script.ciraw, result); });
  }
  HRESULT STDMETHODCALLTYPE GetHardVersion(BSTR* result) override {
    ++g_counts.getHardVersion;
    return During([&] { return Answer(g_script.getHardVersion, result); });
  }
  HRESULT STDMETHODCALLTYPE put_timestamp(BSTR value) override {
    ++g_counts.putTimestamp;
    return During([&] {
      // The flag describes the latest call only. It is needed because null and an empty string
      // both enter putValues as an empty string.
      g_counts.putReceivedNull = value == nullptr;
      // Taking the length from the BSTR keeps characters after an embedded NUL.
      g_counts.putValues.emplace_back(value ? std::wstring(value, SysStringLen(value)) : L"");
      return g_script.putTimestamp;
    });
  }
  HRESULT STDMETHODCALLTYPE get_timestamp(BSTR* value) override {
    ++g_counts.getTimestamp;
    return During([&] { return Answer(g_script.getTimestamp, value); });
  }
  HRESULT STDMETHODCALLTYPE Ciraw2(BSTR* result) override {
    ++g_counts.ciraw2;
    return During([&] { return Answer(g_script.ciraw2, result); });
  }

 private:
  // One operation: onCall first, then the answer; a last reference dropped
  // meanwhile takes the object only once the operation is over.
  template <typename Work>
  HRESULT During(Work work) {
    ++callsRunning_;
    if (g_script.onCall) g_script.onCall();
    HRESULT result = work();
    // Calls can nest when onCall enters the control again; only the outermost one brings
    // callsRunning_ back to 0 and may destroy the object. The result is held in a local, so it can
    // be returned after that.
    if (--callsRunning_ == 0 && references_ == 0) Destroy();
    return result;
  }
  void Destroy() {
    --g_counts.live;
    delete this;
  }
  static HRESULT Answer(const OutAnswer& answer, BSTR* out) {
    // The string and the HRESULT are independent, so a script can pair a failure code with a BSTR.
    // With leaveNull the out-parameter is not touched and keeps the null its caller put there.
    if (!answer.leaveNull) {
      *out = SysAllocStringLen(answer.text.data(), static_cast<UINT>(answer.text.size()));
      if (PlatformProbe* probe = PlatformProbe::Current()) probe->TrackHandedOutBstr(*out);
    }
    return answer.result;
  }

  ULONG references_ = 1;
  int callsRunning_ = 0;
};

class ControlFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the process: the registration owns no count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // The factory is a static object and must never be deleted, so AddRef and Release return fixed
  // non-zero values and count nothing.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (g_script.onCreate) g_script.onCreate();
    auto* control = new ControlDouble;
    // QueryInterface adds the caller's reference; the creation reference goes.
    HRESULT result = control->QueryInterface(iid, object);
    // One successful creation therefore adds one to both addRef and release. For an unsupported
    // interface this call destroys the new double.
    control->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ControlFactory g_factory;

}  // namespace

ControlDoubleRegistration::ControlDoubleRegistration() {
  result_ = CoRegisterClassObject(npz::CLSID_CompanionControl, &g_factory, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie_);
}

ControlDoubleRegistration::~ControlDoubleRegistration() {
  // The cookie is valid only if registration succeeded.
  if (SUCCEEDED(result_)) CoRevokeClassObject(cookie_);
}

ControlScript& ControlDoubleRegistration::Script() { return g_script; }
ControlCounts& ControlDoubleRegistration::Counts() { return g_counts; }

void ControlDoubleRegistration::ResetCounts() {
  // Doubles may outlive a reset. If live went to 0 while one existed, its later destruction would
  // take the count to -1.
  int live = g_counts.live;
  g_counts = ControlCounts{};
  g_counts.live = live;
}

}  // namespace npzhost
