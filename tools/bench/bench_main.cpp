// npzbench [--repetitions N] [--batch N] [--calls N]
//
// Loads npzomtri.dll from beside the program, unhooked, into the fake
// browser with the companion control double, and reports:
//  - one ciraw call on an allowed page (found at the first open) and on a
//    refused page (a.b.example, nothing listed: 24 opens), each against a
//    baseline that makes only the host and platform calls that call needs;
//  - the module's heap per instance and its growth over many calls;
//  - the size of the DLL file.
// Exit status: 0 when every answer was right and the heap did not grow.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/control_double.h"
#include "host/plugin_host.h"
#include "host/script_value.h"
#include "tools/bench/allowed_site_entry.h"
#include "tools/bench/ciraw_baseline.h"
#include "tools/bench/interleaved_timing.h"
#include "tools/bench/probed_figures.h"

namespace {

const char kAllowedHost[] = "bench.allowed";
const char kRefusedHost[] = "a.b.example";
// Both ratios may exceed the baseline by one percent. The verdict is only printed: a missed target
// does not change the exit status.
constexpr double kTargetRatio = 1.01;

// Rounds of single calls: a median over thousands of them shrugs off the
// Wine server's scheduling hiccups better than a few long batches do.
struct Options {
  int repetitions = 4001;  // on the allowed page; a quarter of them on the refused one
  int batch = 1;
  unsigned calls = 100000;
};

// Reads the arguments as pairs of name and value. atoi gives 0 for text that is no number, so such
// a value is refused together with zero and negative ones.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (!std::strcmp(argv[i], "--repetitions")) {
      options->repetitions = value;
    } else if (!std::strcmp(argv[i], "--batch")) {
      options->batch = value;
    } else if (!std::strcmp(argv[i], "--calls")) {
      options->calls = static_cast<unsigned>(value);
    } else {
      return false;
    }
  }
  // The loop never looks at a name without a value. With "--batch 2 --calls", argc is 4: the loop
  // stops at i = 3, and the even count refuses the line here.
  return argc % 2 == 1;
}

std::string MachineLine() {
  SYSTEM_INFO system;
  GetNativeSystemInfo(&system);
  std::string line = std::to_string(system.dwNumberOfProcessors) + " logical processors";
  using WineVersion = const char*(CDECL*)();
  // Wine's ntdll exports wine_get_version and Windows' own does not, so on Windows the lookup
  // gives null and the line ends after the processor count.
  if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    if (auto version = reinterpret_cast<WineVersion>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))) {
      line += ", Wine " + std::string(version());
    }
  }
  return line;
}

// Medians come in nanoseconds and are printed in microseconds. Both ratios must keep to the
// target: 1.008 with a paired 1.012 prints "NOT met".
void PrintComparison(const char* what, const npzbench::Comparison& c) {
  std::printf("%s\n  plug-in %.2f us, baseline %.2f us: ratio of medians %.4f, median of paired"
              " ratios %.4f (target <= %.2f: %s)\n",
              what, c.measuredMedianNs / 1000, c.baselineMedianNs / 1000, c.ratio, c.pairedRatio,
              kTargetRatio,
              c.ratio <= kTargetRatio && c.pairedRatio <= kTargetRatio ? "met" : "NOT met");
}

// Holds all that the timed calls share. The destructor's body runs before any member is destroyed,
// so the host stops while the control registration and the allow-list entry still exist.
class Session {
 public:
  // Stops at the first step that fails and names it in error. What was not reached stays null,
  // which lets the destructor clean up after a partial Open.
  bool Open(std::string* error) {
    const std::wstring path = npzhost::ExecutableDirectory() + L"npzomtri.dll";
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
      *error = "no npzomtri.dll beside the program";
      return false;
    }
    dllBytes = attributes.nFileSizeLow;
    if (!host.Load(path, error, /*hookImports=*/false) || !host.Start(error)) return false;
    if (FAILED(control.Result())) {
      *error = "cannot register the control double";
      return false;
    }
    if (!entry.Create(kAllowedHost)) {
      *error = "cannot create the allow-list entry";
      return false;
    }
    if (host.NewInstance(&instance) != NPERR_NO_ERROR ||
        !(object = host.ScriptableObject(&instance))) {
      *error = "no scriptable object";
      return false;
    }
    // The baseline calls a control of its own, created directly through COM, and Session owns this
    // reference until its destructor.
    if (FAILED(CoCreateInstance(npz::CLSID_CompanionControl, nullptr, CLSCTX_INPROC_SERVER,
                                npz::IID_ICompanionControl,
                                reinterpret_cast<void**>(&baselineControl)))) {
      *error = "cannot create a control for the baseline";
      return false;
    }
    // Looked up once here, so that the timed calls do not include the lookup.
    ciraw = host.Browser().StringIdentifier("ciraw");
    return true;
  }

  // Undoes Open backwards: the script object is released before its instance is destroyed, and the
  // instance before the host stops.
  ~Session() {
    if (baselineControl) baselineControl->Release();
    if (object) host.Browser().ReleaseObject(object);
    if (instance.window) host.Destroy(&instance);
    host.Stop();
  }

  // True only when invoke succeeds and the text is the expected one. On a refused page invoke
  // returns false and the text is not looked at.
  bool PluginCall() {
    npzhost::ScriptValue result;
    return object->_class->invoke(object, ciraw, nullptr, 0, result.Out()) &&
           result.Bytes() == "ciraw-result";
  }
  // Makes the same check of the result as PluginCall, so that its cost falls on both sides of the
  // comparison.
  bool BaselineCall(npzbench::CirawBaseline& baseline) {
    npzhost::ScriptValue result;
    return baseline.Call(result.Out()) && result.Bytes() == "ciraw-result";
  }

  npzhost::PluginHost host;
  npzhost::ControlDoubleRegistration control;
  npzhost::HostInstance instance;
  NPObject* object = nullptr;
  npz::ICompanionControl* baselineControl = nullptr;
  NPIdentifier ciraw = nullptr;
  DWORD dllBytes = 0;
  npzbench::AllowedSiteEntry entry;
};

// Returns 1 when the set-up or the first check of the answers fails, 2 when the measurements show
// a wrong answer, a differing walk or a changed heap, and 0 otherwise.
int Run(const Options& options) {
  Session session;
  std::string error;
  if (!session.Open(&error)) {
    std::fprintf(stderr, "npzbench: %s\n", error.c_str());
    return 1;
  }
  npzhost::PluginHost& host = session.host;
  NPNetscapeFuncs* table = host.Browser().HostTable();
  // These lists serve twice: the baselines repeat the opens while timed, and CompareWalk later
  // holds them against the plug-in's own.
  const auto allowedOpens = npzbench::WalkOpens(kAllowedHost, kAllowedHost);
  const auto refusedOpens = npzbench::WalkOpens(kRefusedHost, "");
  npzbench::CirawBaseline allowedBaseline(table, &session.instance.npp, session.baselineControl,
                                          allowedOpens);
  npzbench::CirawBaseline refusedBaseline(table, &session.instance.npp, session.baselineControl,
                                          refusedOpens);

  // Both sides must answer as the page expects before they are timed.
  host.Browser().Page().SetHostname(kAllowedHost);
  if (!session.PluginCall() || !session.BaselineCall(allowedBaseline)) {
    std::fprintf(stderr, "npzbench: ciraw on %s was refused\n", kAllowedHost);
    return 1;
  }
  host.Browser().Page().SetHostname(kRefusedHost);
  // Here an answer is the failure: if either side succeeds, the refused path would not be what is
  // timed.
  if (session.PluginCall() || session.BaselineCall(refusedBaseline)) {
    std::fprintf(stderr, "npzbench: ciraw on %s was allowed: is \"*\" or a parent listed?\n",
                 kRefusedHost);
    return 1;
  }

  // Counts the timed calls of both sides that answered wrongly: a failure on the allowed page, a
  // success on the refused one.
  int wrong = 0;
  // Keeps the fake browser's record of calls from piling up over thousands of rounds.
  auto clearCalls = [&host] { host.Browser().ClearCalls(); };
  host.Browser().Page().SetHostname(kAllowedHost);
  const npzbench::Comparison allowed = npzbench::CompareInterleaved(
      [&] { wrong += !session.PluginCall(); },
      [&] { wrong += !session.BaselineCall(allowedBaseline); }, options.repetitions,
      options.batch, clearCalls);
  host.Browser().Page().SetHostname(kRefusedHost);
  // Whole-number division: 4001 gives 1000 rounds, and 1 to 3 would give none, so at least one is
  // kept.
  const int refusedRepetitions = options.repetitions / 4 > 0 ? options.repetitions / 4 : 1;
  const npzbench::Comparison refused = npzbench::CompareInterleaved(
      [&] { wrong += session.PluginCall(); },
      [&] { wrong += session.BaselineCall(refusedBaseline); }, refusedRepetitions, options.batch,
      clearCalls);

  // With the probe: the walk the baseline copies is the plug-in's own.
  const std::string allowedWalk =
      npzbench::CompareWalk(host, session.object, kAllowedHost, allowedOpens);
  // Empty when the walks agree; otherwise the text is printed in place of "yes" and makes the run
  // fail.
  const std::string refusedWalk =
      npzbench::CompareWalk(host, session.object, kRefusedHost, refusedOpens);
  // The refused host was used last, so the allowed one is set again for the heap run.
  host.Browser().Page().SetHostname(kAllowedHost);
  const npzbench::HeapFigures heap = npzbench::MeasureHeap(host, options.calls);

  std::printf("npzbench: %s\n", MachineLine().c_str());
  std::printf("medians of %d (allowed) and %d (refused) interleaved rounds of %d call(s)\n",
              options.repetitions, refusedRepetitions, options.batch);
  PrintComparison("ciraw, allowed page (1 open):", allowed);
  PrintComparison("ciraw, refused page a.b.example (24 opens):", refused);
  std::printf("baseline opens as the plug-in's: allowed %s, refused %s\n",
              allowedWalk.empty() ? "yes" : allowedWalk.c_str(),
              refusedWalk.empty() ? "yes" : refusedWalk.c_str());
  std::printf("module heap per instance with window and script object: %zu bytes in %zu blocks\n",
              heap.instanceBytes, heap.instanceBlocks);
  std::printf("module heap growth over %u calls: %lld bytes, %lld blocks\n", heap.calls,
              heap.growthBytes, heap.growthBlocks);
  std::printf("npzomtri.dll: %lu bytes\n", static_cast<unsigned long>(session.dllBytes));
  const bool right = wrong == 0 && heap.wrongAnswers == 0 && allowedWalk.empty() &&
                     refusedWalk.empty();
  // A differing walk also leads here, even with both counts at 0; the "baseline opens" line above
  // then tells what differed.
  if (!right) {
    std::printf("WRONG ANSWERS: %d timed, %u in the heap run\n", wrong, heap.wrongAnswers);
  }
  // The conditional applies to the whole chain of conditions. Both growth figures must be exactly
  // 0, so a heap that shrank gives 2 as well.
  return right && heap.growthBytes == 0 && heap.growthBlocks == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: npzbench [--repetitions N] [--batch N] [--calls N]\n");
    return 1;
  }
  // COM must be ready before Run creates its Session and may close only after Run has returned,
  // when the Session has released its control.
  CoInitialize(nullptr);
  const int status = Run(options);
  CoUninitialize();
  return status;
}
