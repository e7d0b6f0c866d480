// The page's host name as the plug-in reads it through the browser before a
// method call: the exact host calls, what is given back, and the name kept
// byte for byte. The name itself is seen in the allow-list keys opened.
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

// Invokes plug-in methods on a simulated page and checks two logs: the host calls made to learn
// the page's name, and the registry keys then opened with it. Trace and OpenedNames turn those
// logs into short strings that are compared whole, so an extra, absent or reordered step fails a
// test. A test lists a site, creates the plug-in, usually calls Object() and clears the logs
// before Invoke, which keeps earlier calls out of the comparison. Page switches or the hostname
// then vary what the lookup is told.
class PageHostTest : public PluginTest {
 protected:
  // The host calls as "GetProperty(window, location)", with the page's
  // objects named, so that a sequence reads like the lookup it records.
  std::vector<std::string> Trace() {
    std::vector<std::string> trace;
    for (const HostCall& call : browser().Calls()) {
      // Objects are recognised by pointer, so a call on an unexpected object reads "other" and
      // breaks the comparison.
      std::string object = call.object == page().Window()     ? "window"
                           : call.object == page().Location() ? "location"
                                                              : "other";
      // Functions without a case of their own are logged by name alone. The two
      // NPN_ReleaseVariantValue lines therefore look the same, and a trace cannot tell which value
      // was released first.
      switch (call.function) {
        case HostFunction::GetValue:
          trace.push_back("GetValue(" + std::to_string(call.variable) + ")");
          break;
        case HostFunction::GetStringIdentifier:
          trace.push_back("GetStringIdentifier(" + call.text + ")");
          break;
        case HostFunction::GetProperty:
          trace.push_back("GetProperty(" + object + ", " + call.text + ")");
          break;
        case HostFunction::ReleaseObject:
          trace.push_back("ReleaseObject(" + object + ")");
          break;
        case HostFunction::MemAlloc:
          trace.push_back("MemAlloc(" + std::to_string(call.size) + ")");
          break;
        default:
          trace.push_back(HostFunctionName(call.function) + std::string());
      }
    }
    return trace;
  }

  // The paths below the allow-list root that the site check opened.
  std::vector<std::string> OpenedNames() {
    std::vector<std::string> names;
    const std::string root = kAllowListRoot;
    const std::string rootWow64 = kAllowListRootWow64;
    // A path under neither root is kept whole, so an open outside the allow list still appears in
    // the result and fails the comparison.
    for (const RegistryOpen& open : probe().Opens()) {
      std::string name = open.path;
      if (name.compare(0, root.size(), root) == 0) {
        name = name.substr(root.size());
      } else if (name.compare(0, rootWow64.size(), rootWow64) == 0) {
        name = "wow64:" + name.substr(rootWow64.size());
      }
      names.push_back(std::string(HiveName(open.hive)) + " " + name);
    }
    return names;
  }

  // The four places in which one name is looked up, in order: user then machine hive under the
  // first root, then both again under the wow64 root. A full list means that none of them had the
  // entry, because a hit ends the walk.
  static std::vector<std::string> WildcardOpens() {
    return {"HKEY_CURRENT_USER *", "HKEY_LOCAL_MACHINE *", "HKEY_CURRENT_USER wow64:*",
            "HKEY_LOCAL_MACHINE wow64:*"};
  }
};

const char kCiraw[] = "ciraw-result";
// The calls of a lookup that reads both values. Two values were handed over, location and
// hostname, so two are released, and the window goes last. Tests in which the method is then
// refused expect exactly this list, with no MemAlloc after it.
const std::string kSuccessfulLookup[] = {
    "GetValue(15)",
    "GetStringIdentifier(location)",
    "GetProperty(window, location)",
    "GetStringIdentifier(hostname)",
    "GetProperty(location, hostname)",
    "NPN_ReleaseVariantValue",
    "NPN_ReleaseVariantValue",
    "ReleaseObject(window)",
};

TEST_F(PageHostTest, AllowedPageMakesTheWholeLookupThenOneAllocation) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  plugin.Object();
  // Drops the calls made while the instance and its object were set up, so index 0 below is the
  // lookup's GetValue.
  browser().ClearCalls();
  // Taken after Object(), so references held by the set-up are part of the baseline and only a
  // change made by the call shows.
  const int windowReferences = page().Window()->referenceCount;
  const int locationReferences = page().Location()->referenceCount;

  ScriptValue result;
  ASSERT_TRUE(plugin.Invoke("ciraw", &result)) << DescribeVariant(result.Get());
  EXPECT_EQ(kCiraw, result.Bytes());

  std::vector<std::string> expected(std::begin(kSuccessfulLookup), std::end(kSuccessfulLookup));
  // sizeof counts the terminating NUL: 12 characters and 1 byte make MemAlloc(13) for the returned
  // string.
  expected.push_back("MemAlloc(" + std::to_string(sizeof(kCiraw)) + ")");
  EXPECT_EQ(expected, Trace());

  // Every call names this instance, and each property read uses the
  // identifier the lookup was handed just before.
  const std::vector<HostCall>& calls = browser().Calls();
  // Guards the fixed indexes below: eight lookup calls plus the allocation make nine.
  ASSERT_EQ(expected.size(), calls.size());
  EXPECT_EQ(plugin.Npp(), calls[0].npp) << "GetValue";
  EXPECT_EQ(plugin.Npp(), calls[2].npp) << "GetProperty(location)";
  EXPECT_EQ(plugin.Npp(), calls[4].npp) << "GetProperty(hostname)";
  EXPECT_EQ(calls[1].identifier, calls[2].identifier);
  EXPECT_EQ(calls[3].identifier, calls[4].identifier);
  EXPECT_EQ(Id("location"), calls[1].identifier);
  EXPECT_EQ(Id("hostname"), calls[3].identifier);

  EXPECT_EQ(2u, browser().CountOf(HostFunction::ReleaseVariantValue));
  EXPECT_EQ(1u, browser().CountOf(HostFunction::ReleaseObject));
  EXPECT_EQ(windowReferences, page().Window()->referenceCount) << "window references";
  EXPECT_EQ(locationReferences, page().Location()->referenceCount) << "location references";
  EXPECT_EQ(1, controlCounts().ciraw);
}

// Every way the browser can refuse to tell the host name, with the calls the
// lookup then makes: whatever it was handed, it gives back, and nothing more.
struct RefusalCase {
  const char* name;
  // Replaces the page's switches as a whole, so nothing carries over from the case before.
  PageSwitches switches;
  // In the format Trace produces, and complete: the comparison is for equality, not for a prefix.
  std::vector<std::string> calls;
};

// Starts from default switches, so a case differs from a normal page only in what its change sets.
// The lambdas passed in must capture nothing, or they would not convert to the function pointer.
PageSwitches With(void (*change)(PageSwitches&)) {
  PageSwitches switches;
  change(switches);
  return switches;
}

std::vector<RefusalCase> RefusalCases() {
  const std::vector<std::string> upToLocation = {"GetValue(15)", "GetStringIdentifier(location)",
                                                 "GetProperty(window, location)"};
  // Takes the first list by value and returns the extended copy, which leaves upToLocation and
  // upToHostname unchanged for the next case.
  auto plus = [](std::vector<std::string> calls, std::vector<std::string> more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  };
  const std::vector<std::string> upToHostname =
      plus(upToLocation, {"GetStringIdentifier(hostname)", "GetProperty(location, hostname)"});
  // Ordered by how far the lookup gets. Without a window there is nothing to release. A read that
  // answers false hands over no value, so failing at location releases the window alone, and
  // failing at hostname releases the location value and the window. A read that succeeds with an
  // unusable type still hands over a value, which is released even when it is null or a number.
  return {
      {"GetValue answers an error",
       With([](PageSwitches& s) { s.windowError = NPERR_GENERIC_ERROR; }),
       {"GetValue(15)"}},
      {"GetValue answers invalid instance",
       With([](PageSwitches& s) { s.windowError = NPERR_INVALID_INSTANCE_ERROR; }),
       {"GetValue(15)"}},
      {"GetValue succeeds with a null window", With([](PageSwitches& s) { s.nullWindow = true; }),
       {"GetValue(15)"}},
      {"reading location answers false",
       With([](PageSwitches& s) { s.locationReadFails = true; }),
       plus(upToLocation, {"ReleaseObject(window)"})},
      {"location is null", With([](PageSwitches& s) { s.location = LocationAnswer::Null; }),
       plus(upToLocation, {"NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"location is a number", With([](PageSwitches& s) { s.location = LocationAnswer::Int32; }),
       plus(upToLocation, {"NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"location is a string", With([](PageSwitches& s) { s.location = LocationAnswer::String; }),
       plus(upToLocation, {"NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"location is an object without a pointer",
       With([](PageSwitches& s) { s.location = LocationAnswer::NullObjectPointer; }),
       plus(upToLocation, {"NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"reading hostname answers false",
       With([](PageSwitches& s) { s.hostnameReadFails = true; }),
       plus(upToHostname, {"NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"hostname is undefined", With([](PageSwitches& s) { s.hostname = HostnameAnswer::Void; }),
       plus(upToHostname,
            {"NPN_ReleaseVariantValue", "NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
      {"hostname is a number", With([](PageSwitches& s) { s.hostname = HostnameAnswer::Int32; }),
       plus(upToHostname,
            {"NPN_ReleaseVariantValue", "NPN_ReleaseVariantValue", "ReleaseObject(window)"})},
  };
}

TEST_F(PageHostTest, EveryRefusalGivesTheEmptyNameAndGivesBackWhatWasHanded) {
  // The page's own name is allowed: only the empty name can be refused here.
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  plugin.Object();
  const int windowReferences = page().Window()->referenceCount;
  const int locationReferences = page().Location()->referenceCount;
  // Compared after every case, so a value left unreleased is reported under the case that leaked
  // it.
  const size_t hostMemory = browser().LiveAllocations();

  for (const RefusalCase& refusal : RefusalCases()) {
    SCOPED_TRACE(refusal.name);
    page().Switches() = refusal.switches;
    // One plug-in serves all the cases, so both logs are emptied each time; otherwise the exact
    // comparisons would also see the previous case's calls and opens.
    browser().ClearCalls();
    probe().ClearLogs();

    ScriptValue result;
    EXPECT_FALSE(plugin.Invoke("ciraw", &result));
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
    EXPECT_EQ(refusal.calls, Trace());
    EXPECT_EQ(WildcardOpens(), OpenedNames()) << "the empty name tries the wildcard alone";
    // The count is not reset between cases, so zero here also covers the cases already run.
    EXPECT_EQ(0, controlCounts().ciraw);
    EXPECT_EQ(windowReferences, page().Window()->referenceCount) << "window references";
    EXPECT_EQ(locationReferences, page().Location()->referenceCount) << "location references";
    EXPECT_EQ(hostMemory, browser().LiveAllocations()) << "host values not given back";
  }
}

TEST_F(PageHostTest, RefusedLookupIsAllowedOnlyByTheWildcard) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "*");
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const RefusalCase& refusal : RefusalCases()) {
    SCOPED_TRACE(refusal.name);
    page().Switches() = refusal.switches;
    probe().ClearLogs();
    ScriptValue result;
    EXPECT_TRUE(plugin.Invoke("ciraw", &result));
    EXPECT_EQ(kCiraw, result.Bytes()) << DescribeVariant(result.Get());
    // The wildcard is found in the first place tried, and the hit ends the walk after one open
    // instead of four.
    EXPECT_EQ(std::vector<std::string>{"HKEY_CURRENT_USER *"}, OpenedNames());
  }
  // Counts add up over the loop: 11 refusal cases, each allowed, make 11 calls to the control.
  EXPECT_EQ(static_cast<int>(RefusalCases().size()), controlCounts().ciraw);
}

TEST_F(PageHostTest, EmptyHostnameIsTreatedLikeARefusal) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  page().SetHostname("");
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  ScriptValue result;
  EXPECT_FALSE(plugin.Invoke("ciraw", &result));
  EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  // Here the hostname read succeeds with a string of no bytes, so the whole sequence runs and both
  // values are released. The result matches a refusal only from the allow list onwards.
  EXPECT_EQ(std::vector<std::string>(std::begin(kSuccessfulLookup), std::end(kSuccessfulLookup)),
            Trace());
  EXPECT_EQ(WildcardOpens(), OpenedNames());
}

// The name reaches the allow list exactly as the page reports it: no case
// folding, no trimming of dots.
struct NameCase {
  std::string hostname;
  bool allowed;
  // The exact opens in order, ending at the hit when the name is allowed.
  std::vector<std::string> opens;
};

TEST_F(PageHostTest, HostnameCaseAndTrailingDotAreKept) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  const std::vector<std::string> wildcard = WildcardOpens();
  // The walk tries example.test. and then test. in four places each, which gives 8 opens. The
  // wildcard follows for those two levels and the empty one, 3 times 4, so the full list has 20.
  std::vector<std::string> trailingDot = {
      "HKEY_CURRENT_USER example.test.", "HKEY_LOCAL_MACHINE example.test.",
      "HKEY_CURRENT_USER wow64:example.test.", "HKEY_LOCAL_MACHINE wow64:example.test.",
      "HKEY_CURRENT_USER test.", "HKEY_LOCAL_MACHINE test.", "HKEY_CURRENT_USER wow64:test.",
      "HKEY_LOCAL_MACHINE wow64:test."};
  // Three levels (the last one empty), each trying the wildcard on the way back.
  for (int level = 0; level < 3; ++level) {
    trailingDot.insert(trailingDot.end(), wildcard.begin(), wildcard.end());
  }
  // In the second case the full name misses in all four places, then the first label is removed
  // and Example.TEST is found at once. That makes five opens, and the wildcard is not reached.
  const NameCase cases[] = {
      // Registry names are case-insensitive: the key is found under the page's spelling.
      {"EXAMPLE.test", true, {"HKEY_CURRENT_USER EXAMPLE.test"}},
      {"Shop.Example.TEST",
       true,
       {"HKEY_CURRENT_USER Shop.Example.TEST", "HKEY_LOCAL_MACHINE Shop.Example.TEST",
        "HKEY_CURRENT_USER wow64:Shop.Example.TEST", "HKEY_LOCAL_MACHINE wow64:Shop.Example.TEST",
        "HKEY_CURRENT_USER Example.TEST"}},
      // The trailing dot makes levels of their own, which have no entry.
      {"example.test.", false, trailingDot},
  };
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const NameCase& name : cases) {
    SCOPED_TRACE(name.hostname);
    page().SetHostname(name.hostname);
    probe().ClearLogs();
    ScriptValue result;
    EXPECT_EQ(name.allowed, plugin.Invoke("ciraw", &result)) << DescribeVariant(result.Get());
    EXPECT_EQ(name.opens, OpenedNames());
  }
}

// A NUL byte is a byte of the name: what follows it still reaches the allow
// list, so the parent domain after it is found.
TEST_F(PageHostTest, HostnameWithNulByteKeepsTheBytesAfterIt) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  // The length is given because construction from a plain literal would stop at the NUL and leave
  // "shop". It is 4 letters, the NUL and the 13 characters of .example.test, 18 in all.
  page().SetHostname(std::string("shop\0.example.test", 18));
  EmbeddedPlugin plugin;
  ScriptValue result;
  EXPECT_TRUE(plugin.Invoke("ciraw", &result)) << DescribeVariant(result.Get());
  const std::vector<std::string> opens = OpenedNames();
  ASSERT_FALSE(opens.empty());
  // A hit ends the walk, so the allowed parent must be the last open. A name cut at the NUL would
  // have had no parent domain to reach.
  EXPECT_EQ("HKEY_CURRENT_USER example.test", opens.back())
      << testing::PrintToString(opens);
  for (const std::string& open : opens) {
    EXPECT_EQ(std::string::npos, open.find("shop.example")) << "NUL byte dropped: " << open;
  }
}

TEST_F(PageHostTest, EachLookupRequestsBothIdentifiersAgain) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  ScriptValue first, second;
  ASSERT_TRUE(plugin.Invoke("ciraw", &first));
  ASSERT_TRUE(plugin.Invoke("getHardVersion", &second));
  std::vector<std::string> identifiers;
  for (const std::string& call : Trace()) {
    // 19 is the length of "GetStringIdentifier", so the prefix matches whichever name was
    // requested.
    if (call.compare(0, 19, "GetStringIdentifier") == 0) identifiers.push_back(call);
  }
  // The log is not cleared between the two calls, so the pair must appear twice. Identifiers kept
  // from the first lookup would leave only one pair.
  const std::vector<std::string> expected = {
      "GetStringIdentifier(location)", "GetStringIdentifier(hostname)",
      "GetStringIdentifier(location)", "GetStringIdentifier(hostname)"};
  EXPECT_EQ(expected, identifiers);
  EXPECT_EQ(2u, browser().CountOf(HostFunction::GetValue));
  EXPECT_EQ(4u, browser().CountOf(HostFunction::ReleaseVariantValue));
  EXPECT_EQ(2u, browser().CountOf(HostFunction::ReleaseObject));
}

TEST_F(PageHostTest, OutOfMemoryCopyingTheNameStillGivesEverythingBack) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  // Longer than the module's inline buffer, so the copy needs the heap.
  page().SetHostname(std::string(300, 'w') + ".example.test");
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  // Set only after the object exists, so that creating it is not what fails, and cleared right
  // after the call so that later work in the module can allocate again.
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  ScriptValue result;
  EXPECT_FALSE(plugin.Invoke("ciraw", &result));
  faults().Clear();
  EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  // The releases still happen after the failed copy, in the same order as in a successful lookup.
  EXPECT_EQ(std::vector<std::string>(std::begin(kSuccessfulLookup), std::end(kSuccessfulLookup)),
            Trace());
  // Unlike an empty name, which still tries the wildcard, a failed copy ends the call before the
  // allow list is consulted, so even a "*" entry would not be looked up.
  EXPECT_TRUE(probe().Opens().empty()) << OpenedNames().size() << " opens after the failure";
  EXPECT_EQ(0, controlCounts().ciraw);
}

}  // namespace
}  // namespace npztest
