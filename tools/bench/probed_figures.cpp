/*
 * Uses an import probe on the plug-in's module to check its registry opens and to measure its heap
 * use. CompareWalk triggers one ciraw and compares the recorded opens with the expected list, in
 * order. MeasureHeap reads the live heap around the creation of an instance and again around a
 * long run of mixed calls, so the fixed cost and the growth come out separately. Both create their
 * own probe and work on the host the caller passes in.
 */
#include "tools/bench/probed_figures.h"

#include "host/script_value.h"

namespace npzbench {

using npzhost::PlatformProbe;

std::string CompareWalk(npzhost::PluginHost& host, NPObject* object, const std::string& hostname,
                        const std::vector<KeyOpen>& expected) {
  PlatformProbe probe(host.Library().Module());
  if (!probe.AllInstalled()) return "the probe could not hook the plug-in";
  host.Browser().Page().SetHostname(hostname);
  npzhost::ScriptValue result;
  // The return value is dropped on purpose: a refused call is as good as an answered one here,
  // since only the opens are compared.
  object->_class->invoke(object, host.Browser().StringIdentifier("ciraw"), nullptr, 0,
                         result.Out());
  const std::vector<npzhost::RegistryOpen>& opens = probe.Opens();
  // Equal sizes are settled first, so the loop below can index both lists with i.
  if (opens.size() != expected.size()) {
    return "the plug-in made " + std::to_string(opens.size()) + " opens, the baseline " +
           std::to_string(expected.size());
  }
  for (size_t i = 0; i < opens.size(); ++i) {
    if (opens[i].hive != expected[i].hive || opens[i].path != expected[i].path) {
      return "open " + std::to_string(i) + ": plug-in " + npzhost::HiveName(opens[i].hive) +
             " " + opens[i].path + ", baseline " + npzhost::HiveName(expected[i].hive) + " " +
             expected[i].path;
    }
  }
  return std::string();
}

// The page's host name is left as the caller set it, so it must already be an allowed one, or the
// refused ciraw calls count as wrong answers.
HeapFigures MeasureHeap(npzhost::PluginHost& host, uint32_t calls) {
  HeapFigures figures;
  PlatformProbe probe(host.Library().Module());
  npzhost::FakeBrowser& browser = host.Browser();
  const size_t bytesAtStart = probe.LiveHeapBytes();
  const size_t blocksAtStart = probe.LiveHeapBlocks();
  npzhost::HostInstance instance;
  host.NewInstance(&instance);
  NPObject* object = host.ScriptableObject(&instance);
  if (!object) {
    // Without an object no call can be made, so all are reported wrong, while the calls figure and
    // the heap figures stay 0.
    figures.wrongAnswers = calls;
    host.Destroy(&instance);
    return figures;
  }
  figures.instanceBytes = probe.LiveHeapBytes() - bytesAtStart;
  figures.instanceBlocks = probe.LiveHeapBlocks() - blocksAtStart;

  const NPIdentifier methods[] = {browser.StringIdentifier("ciraw"),
                                  browser.StringIdentifier("ciraw2"),
                                  browser.StringIdentifier("getHardVersion")};
  const NPIdentifier timestamp = browser.StringIdentifier("timestamp");
  const std::string stamp = "bench";
  const NPVariant stampValue = npzhost::StringVariant(stamp);
  // Read again after the identifiers and the stamp exist, so their one-time cost is not taken for
  // growth.
  const size_t bytesBefore = probe.LiveHeapBytes();
  const size_t blocksBefore = probe.LiveHeapBlocks();
  for (uint32_t i = 0; i < calls; ++i) {
    npzhost::ScriptValue result;
    bool answer = false;
    // Cases 0 to 2 double as the index into methods, so that array's order and size must match
    // them; i = 7 gives 1, which is ciraw2.
    switch (i % 6) {
      case 0: case 1: case 2:
        answer = object->_class->invoke(object, methods[i % 6], nullptr, 0, result.Out()) &&
                 result.IsString();
        break;
      case 3:
        answer = object->_class->getProperty(object, timestamp, result.Out()) && result.IsString();
        break;
      case 4: answer = object->_class->setProperty(object, timestamp, &stampValue); break;
      default:
        answer = object->_class->invokeDefault(object, nullptr, 0, result.Out()) &&
                 result.Bytes() == "kbt_default_invoked";
        break;
    }
    if (!answer) ++figures.wrongAnswers;
    if (i % 1024 == 0) browser.ClearCalls();  // the record of host calls only grows
  }
  figures.calls = calls;
  // Subtracted as signed numbers because the heap may shrink: 1000 bytes before and 900 after give
  // -100, where size_t would wrap around.
  figures.growthBytes = static_cast<long long>(probe.LiveHeapBytes()) -
                        static_cast<long long>(bytesBefore);
  figures.growthBlocks = static_cast<long long>(probe.LiveHeapBlocks()) -
                         static_cast<long long>(blocksBefore);
  // Released only after the figures are taken, so that the teardown does not hide growth.
  browser.ReleaseObject(object);
  host.Destroy(&instance);
  browser.ClearCalls();
  return figures;
}

}  // namespace npzbench
