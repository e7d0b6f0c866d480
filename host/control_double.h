// A companion control double: a real COM object, registered in-process with
// CoRegisterClassObject, whose answers each test sets and whose every call and
// reference is counted. BSTRs it hands out are reported to the platform probe
// so that the plug-in's frees of them can be checked.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "companion/companion_control.h"

namespace npzhost {

// What one out-parameter operation does: its HRESULT, and either a null
// out-parameter or a BSTR of `text` (which may hold U+0000 units).
struct OutAnswer {
  HRESULT result = S_OK;
  bool leaveNull = false;
  std::wstring text;
};

struct ControlScript {
  OutAnswer ciraw{S_OK, false, L"ciraw-result"};
  OutAnswer ciraw2{S_OK, false, L"ciraw2-result"};
  OutAnswer getHardVersion{S_OK, false, L"1.0.3"};
  OutAnswer getTimestamp{S_OK, false, L"stamp"};
  HRESULT putTimestamp = S_OK;
  // Runs as each of the five operations begins, before it answers: lets a
  // test see what had happened by the time the control was reached, or call
  // back into the host as a control that dispatches messages would.
  std::function<void()> onCall;
  // Runs as the factory is asked for a control, before it makes one, as an
  // activation that dispatches messages would let the host in.
  std::function<void()> onCreate;
  // Runs as Release begins, with the count not yet dropped.
  std::function<void()> onRelease;
};

struct ControlCounts {
  int created = 0;   // objects made by the factory
  int live = 0;      // objects not yet destroyed
  int addRef = 0;
  int release = 0;
  int ciraw = 0, ciraw2 = 0, getHardVersion = 0, getTimestamp = 0, putTimestamp = 0;
  // Releases that dropped the last reference while one of the control's own
  // operations was still running (a real control would then run on in freed
  // memory; the double waits for the operation to return before it goes).
  int lastReleaseDuringCall = 0;
  bool putReceivedNull = false;
  std::vector<std::wstring> putValues;  // what put_timestamp received, all units
};

// Registers the class object for the control's class identifier while alive;
// must live on a thread that has initialised COM.
class ControlDoubleRegistration {
 public:
  ControlDoubleRegistration();
  ~ControlDoubleRegistration();
  ControlDoubleRegistration(const ControlDoubleRegistration&) = delete;
  ControlDoubleRegistration& operator=(const ControlDoubleRegistration&) = delete;

  HRESULT Result() const { return result_; }
  ControlScript& Script();
  ControlCounts& Counts();
  void ResetCounts();

 private:
  DWORD cookie_ = 0;
  HRESULT result_ = E_FAIL;
};

}  // namespace npzhost
