// What page script gets from the three methods, the timestamp property and
// the default call: on allowed and refused pages, with and without a
// companion control, with a control that fails, and when memory runs out.
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

const char* const kMethods[] = {"ciraw", "ciraw2", "getHardVersion"};
// Both the expected text and its length matter: it has 19 characters, and ExpectDefaultText checks
// that number separately.
const std::string kDefaultText = "kbt_default_invoked";

class ScriptOperationsTest : public PluginTest {
 protected:
  void AllowPage() { AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test"); }

  // Returns a reference to the stored answer, so a test assigns through it what the control will
  // give at its next call. A name other than the two tested for means ciraw; CallsOf follows the
  // same rule, so the two always speak of the same method.
  OutAnswer& AnswerOf(const std::string& method) {
    if (method == "ciraw2") return control().ciraw2;
    if (method == "getHardVersion") return control().getHardVersion;
    return control().ciraw;
  }
  int CallsOf(const std::string& method) {
    if (method == "ciraw2") return controlCounts().ciraw2;
    if (method == "getHardVersion") return controlCounts().getHardVersion;
    return controlCounts().ciraw;
  }
  // Counts the three guarded methods only. Reads and writes of the timestamp are left out, so zero
  // here means no guarded method ran, even when the property was used.
  int MethodCalls() {
    return controlCounts().ciraw + controlCounts().ciraw2 + controlCounts().getHardVersion;
  }

  // The control is never created for objects made from now on.
  void WithoutControl() { probe().failCoCreateInstance = REGDB_E_CLASSNOTREG; }

  // An ASSERT returns from this helper alone and the calling test goes on. The type is checked
  // first because the string member of the variant means nothing for another type.
  void ExpectDefaultText(const ScriptValue& result) {
    ASSERT_EQ(NPVariantType_String, result.Get().type) << DescribeVariant(result.Get());
    EXPECT_EQ(kDefaultText, result.Bytes());
    EXPECT_EQ(19u, result.Get().value.stringValue.UTF8Length);
  }
};

TEST_F(ScriptOperationsTest, AllowedPageCallsEachMethodOfTheControl) {
  AllowPage();
  // Three different texts, so that a method wired to the wrong call of the control would show up
  // in the result as well as in the counts.
  const std::wstring answers[] = {L"first", L"second", L"2.7.1"};
  for (int i = 0; i < 3; ++i) AnswerOf(kMethods[i]).text = answers[i];
  EmbeddedPlugin plugin;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kMethods[i]);
    ScriptValue result;
    EXPECT_TRUE(plugin.Invoke(kMethods[i], &result));
    // Narrows character by character, which holds only because these answers are plain ASCII;
    // other text would need a real conversion to UTF-8.
    std::string expected(answers[i].begin(), answers[i].end());
    EXPECT_EQ(expected, result.Bytes()) << DescribeVariant(result.Get());
    EXPECT_EQ(1, CallsOf(kMethods[i]));
  }
  EXPECT_EQ(3, MethodCalls()) << "one control call per method call";
}

TEST_F(ScriptOperationsTest, RefusedPageNeverReachesControl) {
  // The list holds an entry for example.test while the page is on elsewhere.test. The refusal
  // therefore comes from a host name that does not match, not from an empty list.
  page().SetHostname("elsewhere.test");
  AllowPage();
  EmbeddedPlugin plugin;
  for (const char* method : kMethods) {
    SCOPED_TRACE(method);
    ScriptValue result;
    EXPECT_FALSE(plugin.Invoke(method, &result));
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  }
  EXPECT_EQ(0, MethodCalls());

  // The property and the default call are not guarded.
  ScriptValue stamp;
  // Only methods pass through the page check. On this same refused page the property is read and
  // written and the default call answers, each reaching the control or the fixed text as usual.
  EXPECT_TRUE(plugin.GetProperty("timestamp", &stamp));
  EXPECT_EQ("stamp", stamp.Bytes()) << DescribeVariant(stamp.Get());
  const std::string text = "t1";
  EXPECT_TRUE(plugin.SetProperty("timestamp", StringVariant(text)));
  ASSERT_EQ(1u, controlCounts().putValues.size());
  EXPECT_EQ(L"t1", controlCounts().putValues[0]);
  ScriptValue byDefault;
  EXPECT_TRUE(plugin.InvokeDefault(&byDefault));
  ExpectDefaultText(byDefault);
}

TEST_F(ScriptOperationsTest, PropertyAndDefaultCallConsultNeitherPageNorAllowList) {
  EmbeddedPlugin plugin;
  // Fetches the object before the log is cleared, so that the host calls made in creating it are
  // not counted against the three operations below.
  plugin.Object();
  browser().ClearCalls();
  ScriptValue stamp, byDefault;
  const std::string text = "t2";
  EXPECT_TRUE(plugin.GetProperty("timestamp", &stamp));
  EXPECT_TRUE(plugin.SetProperty("timestamp", StringVariant(text)));
  EXPECT_TRUE(plugin.InvokeDefault(&byDefault));
  EXPECT_EQ(0u, browser().CountOf(HostFunction::GetValue));
  EXPECT_EQ(0u, browser().CountOf(HostFunction::GetProperty));
  EXPECT_TRUE(probe().Opens().empty()) << probe().Opens().size() << " registry opens";
  // The read and the default call each return a string in memory from the host, which makes two
  // allocations. The write returns no string and adds none.
  EXPECT_EQ(2u, browser().CountOf(HostFunction::MemAlloc)) << "the two string results";
}

TEST_F(ScriptOperationsTest, WithoutControlMethodsFailBeforeAnyHostOrRegistryAccess) {
  // With the page allowed, the missing control is the only reason left for a method to fail.
  AllowPage();
  WithoutControl();
  EmbeddedPlugin plugin;
  ASSERT_NE(nullptr, plugin.Object());
  // Makes sure the setup holds: one creation was tried and it failed with the code asked for.
  // Without this the refusals below could have another cause.
  ASSERT_EQ(1u, probe().CoCreations().size());
  ASSERT_EQ(REGDB_E_CLASSNOTREG, probe().CoCreations()[0].result);
  browser().ClearCalls();
  probe().ClearLogs();

  for (const char* method : kMethods) {
    SCOPED_TRACE(method);
    ScriptValue result;
    EXPECT_FALSE(plugin.Invoke(method, &result));
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  }
  // The message is built only when the check fails, and then the log has at least one entry, so
  // front() is never called on an empty list. The same goes for the line after it.
  EXPECT_TRUE(browser().Calls().empty()) << Describe(browser().Calls().front());
  EXPECT_TRUE(probe().Opens().empty()) << probe().Opens().front().path;

  ScriptValue stamp;
  // Without a control, reading succeeds with void while writing answers false. Script sees an
  // undefined value instead of an error on a read, but a write that reached nothing is not
  // reported as done.
  EXPECT_TRUE(plugin.GetProperty("timestamp", &stamp));
  EXPECT_EQ(NPVariantType_Void, stamp.Get().type) << DescribeVariant(stamp.Get());
  const std::string text = "t3";
  EXPECT_FALSE(plugin.SetProperty("timestamp", StringVariant(text)));
  ScriptValue byDefault;
  EXPECT_TRUE(plugin.InvokeDefault(&byDefault));
  ExpectDefaultText(byDefault);
  EXPECT_EQ(0, controlCounts().created);
}

// The methods ignore the control's result code. E_FAIL with "partial" left behind still gives true
// and the string "partial", and E_FAIL with nothing left gives true and an empty string, not void.
TEST_F(ScriptOperationsTest, FailingMethodStillAnswersWithWhatItLeft) {
  AllowPage();
  struct Case {
    const char* name;
    OutAnswer answer;
    std::string expected;
  };
  const Case cases[] = {
      {"E_FAIL, nothing left", {E_FAIL, true, L""}, ""},
      {"E_FAIL, text left", {E_FAIL, false, L"partial"}, "partial"},
      {"E_OUTOFMEMORY, text left", {E_OUTOFMEMORY, false, L"x"}, "x"},
      {"S_FALSE, text left", {S_FALSE, false, L"ok"}, "ok"},
  };
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const char* method : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.name);
      AnswerOf(method) = c.answer;
      ScriptValue result;
      EXPECT_TRUE(plugin.Invoke(method, &result));
      ASSERT_EQ(NPVariantType_String, result.Get().type) << DescribeVariant(result.Get());
      EXPECT_EQ(c.expected, result.Bytes());
    }
  }
}

// Unlike the methods, the property read does look at the result code: a failure gives void even
// when text was left, and S_FALSE counts as success and gives the string. The read itself answers
// true in all four cases.
TEST_F(ScriptOperationsTest, FailingTimestampReadGivesVoidAndFreesWhatItLeft) {
  struct Case {
    const char* name;
    OutAnswer answer;
    bool isString;
  };
  const Case cases[] = {
      {"E_FAIL, text left", {E_FAIL, false, L"stale"}, false},
      {"E_FAIL, nothing left", {E_FAIL, true, L""}, false},
      {"E_ACCESSDENIED, text left", {E_ACCESSDENIED, false, L"x"}, false},
      {"S_FALSE, text left", {S_FALSE, false, L"kept"}, true},
  };
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control().getTimestamp = c.answer;
    ScriptValue result;
    EXPECT_TRUE(plugin.GetProperty("timestamp", &result));
    if (c.isString) {
      EXPECT_EQ("kept", result.Bytes()) << DescribeVariant(result.Get());
    } else {
      EXPECT_EQ(NPVariantType_Void, result.Get().type) << DescribeVariant(result.Get());
      // Checks the value behind the type as well: a void result must not carry a leftover pointer
      // in its union.
      EXPECT_EQ(nullptr, result.Get().value.objectValue);
    }
    // Checked in each round, for failures and successes alike. A string the control hands out
    // belongs to the module from then on, and a failing code does not relieve it of freeing that
    // string.
    EXPECT_EQ(0u, probe().LiveHandedOutBstrs()) << "left string not freed";
  }
}

// An HRESULT is a failure when it is negative. S_OK, S_FALSE and 2 are therefore all accepted,
// while a code such as E_FAIL, 0x80004005 with the top bit set, makes the write answer false.
TEST_F(ScriptOperationsTest, TimestampWriteAnswersBySignOfTheControlsResult) {
  struct Case {
    HRESULT result;
    bool accepted;
  };
  const Case cases[] = {{S_OK, true},      {S_FALSE, true},         {2, true},
                        {E_FAIL, false},   {E_OUTOFMEMORY, false},  {E_INVALIDARG, false}};
  EmbeddedPlugin plugin;
  plugin.Object();
  const std::string text = "2024";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "put_timestamp answers 0x" << std::hex << c.result);
    control().putTimestamp = c.result;
    // Starts the record of written values afresh for each case, so that exactly one entry is
    // expected below and it must come from this write, also when the control then reports a
    // failure.
    Control().ResetCounts();
    EXPECT_EQ(c.accepted, plugin.SetProperty("timestamp", StringVariant(text)));
    ASSERT_EQ(1u, controlCounts().putValues.size());
    EXPECT_EQ(L"2024", controlCounts().putValues[0]);
  }
}

TEST_F(ScriptOperationsTest, ArgumentsAreIgnored) {
  AllowPage();
  const std::string text = "argument";
  // Between them the three sets hold each of the seven variant types, with a null object and a
  // live one. Arguments that are ignored must not be converted or followed either.
  const NPVariant argumentSets[][3] = {
      {StringVariant(text), Int32Variant(5), ObjectVariant(nullptr)},
      {NullVariant(), DoubleVariant(2.5), BoolVariant(true)},
      {VoidVariant(), ObjectVariant(page().Window()), StringVariant(text)},
  };
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const char* method : kMethods) {
    SCOPED_TRACE(method);
    // The answer without arguments is the yardstick: the calls below must give the same bytes,
    // whatever they are handed.
    ScriptValue bare;
    ASSERT_TRUE(plugin.Invoke(method, &bare));
    for (const auto& arguments : argumentSets) {
      ScriptValue withArguments;
      EXPECT_TRUE(plugin.Invoke(method, &withArguments, arguments, 3));
      EXPECT_EQ(bare.Bytes(), withArguments.Bytes()) << DescribeVariant(withArguments.Get());
    }
  }
  for (const auto& arguments : argumentSets) {
    ScriptValue byDefault;
    EXPECT_TRUE(plugin.InvokeDefault(&byDefault, arguments, 3));
    ExpectDefaultText(byDefault);
  }
}

TEST_F(ScriptOperationsTest, NonMemberInvokedFailsAfterOneLookupAndOneWalk) {
  AllowPage();
  EmbeddedPlugin plugin;
  plugin.Object();
  // A property, an unknown name, a method in the wrong case and the empty name. On an allowed page
  // all of them pass the page check and fail only when the name is matched.
  const char* names[] = {"timestamp", "notAMethod", "Ciraw", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    browser().ClearCalls();
    probe().ClearLogs();
    ScriptValue result;
    EXPECT_FALSE(plugin.Invoke(name, &result));
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
    // The page check comes before the name is looked at, so even a name that does not exist costs
    // one lookup and one walk of the list. With a missing control, by contrast, no such access is
    // made.
    EXPECT_EQ(1u, browser().CountOf(HostFunction::GetValue)) << "host-name lookups";
    EXPECT_EQ(2u, browser().CountOf(HostFunction::GetProperty));
    EXPECT_EQ(0u, browser().CountOf(HostFunction::MemAlloc));
    // The page's own entry is found at the first place looked.
    ASSERT_EQ(1u, probe().Opens().size()) << "allow-list walk";
    EXPECT_EQ(std::string(kAllowListRoot) + "example.test", probe().Opens()[0].path);
  }
  EXPECT_EQ(0, MethodCalls());
  EXPECT_EQ(0, controlCounts().getTimestamp);
}

// Reading a name other than the property succeeds with void, even for the methods' own names.
// Neither the page nor the registry is asked, and the control is not called.
TEST_F(ScriptOperationsTest, ReadingOtherNamesGivesVoidAndCallsNothing) {
  AllowPage();
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  const char* names[] = {"ciraw", "ciraw2", "getHardVersion", "Timestamp", "other"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScriptValue result;
    EXPECT_TRUE(plugin.GetProperty(name, &result));
    EXPECT_EQ(NPVariantType_Void, result.Get().type) << DescribeVariant(result.Get());
    EXPECT_EQ(nullptr, result.Get().value.objectValue);
  }
  EXPECT_TRUE(browser().Calls().empty()) << Describe(browser().Calls().front());
  EXPECT_TRUE(probe().Opens().empty());
  EXPECT_EQ(0, MethodCalls() + controlCounts().getTimestamp);
}

// Writing is stricter than reading: a name other than the property answers false, where a read of
// it answers true with void. The control's setter must not be reached.
TEST_F(ScriptOperationsTest, WritingOtherNamesIsRefused) {
  EmbeddedPlugin plugin;
  const std::string text = "value";
  const char* names[] = {"ciraw", "Timestamp", "other"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plugin.SetProperty(name, StringVariant(text)));
  }
  EXPECT_EQ(0, controlCounts().putTimestamp);
}

TEST_F(ScriptOperationsTest, DefaultCallIsTheSameEverywhere) {
  struct Case {
    const char* name;
    bool allowed;
    bool withControl;
    bool lookupFails;
  };
  const Case cases[] = {
      {"allowed page, control", true, true, false},
      {"refused page, control", false, true, false},
      {"unreadable page, control", true, true, true},
      {"allowed page, no control", true, false, false},
      {"refused page, no control", false, false, false},
  };
  const std::string text = "argument";
  const NPVariant arguments[] = {StringVariant(text), Int32Variant(-1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page().SetHostname(c.allowed ? "example.test" : "elsewhere.test");
    page().Switches().windowError = c.lookupFails ? NPERR_GENERIC_ERROR : NPERR_NO_ERROR;
    if (c.withControl) {
      // The switch set by WithoutControl stays on until it is reset and acts when an object is
      // created. It is therefore settled in each round before the plugin is made.
      probe().failCoCreateInstance.reset();
    } else {
      WithoutControl();
    }
    EmbeddedPlugin plugin;
    plugin.Object();
    browser().ClearCalls();
    probe().ClearLogs();
    for (uint32_t count : {0u, 1u, 2u}) {
      ScriptValue result;
      // With a count of 0 the argument pointer is null, so the default call must not read through
      // it.
      EXPECT_TRUE(plugin.InvokeDefault(&result, count ? arguments : nullptr, count));
      ExpectDefaultText(result);
    }
    EXPECT_EQ(0u, browser().CountOf(HostFunction::GetValue));
    EXPECT_TRUE(probe().Opens().empty());
  }
  EXPECT_EQ(0, MethodCalls());
}

// No verdict is kept between calls. Two calls make two lookups and two registry opens; a third
// after the host name has changed makes one more lookup and is refused, although the object is the
// same, so the control's count stays at 2.
TEST_F(ScriptOperationsTest, EveryCallLooksUpThePageAndWalksTheListAfresh) {
  AllowPage();
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  ScriptValue first, second;
  EXPECT_TRUE(plugin.Invoke("ciraw", &first));
  EXPECT_TRUE(plugin.Invoke("ciraw", &second));
  EXPECT_EQ(2u, browser().CountOf(HostFunction::GetValue));
  EXPECT_EQ(2u, probe().Opens().size());
  EXPECT_EQ(2, controlCounts().ciraw);

  // A navigation takes effect at the next call.
  page().SetHostname("elsewhere.test");
  ScriptValue third;
  EXPECT_FALSE(plugin.Invoke("ciraw", &third));
  EXPECT_EQ(3u, browser().CountOf(HostFunction::GetValue));
  EXPECT_EQ(2, controlCounts().ciraw);
}

// Out of memory at every allocation an operation makes, one at a time: the
// operation answers false with no result, and holds on to nothing.
TEST_F(ScriptOperationsTest, OutOfMemoryAnywhereLeavesNothingBehind) {
  AllowPage();
  EmbeddedPlugin plugin;
  plugin.Object();
  // Two accented letters around a t: 5 bytes in UTF-8 but 3 characters. Text outside ASCII makes
  // the write go through a conversion in which byte and character counts differ.
  const std::string text = "\xC3\xA9t\xC3\xA9";
  struct Operation {
    const char* name;
    // A plain function pointer, which the lambdas below can convert to because they capture
    // nothing; plugin, result and text are passed in instead. An operation leaves out the name of
    // a parameter it does not use.
    bool (*run)(EmbeddedPlugin&, ScriptValue*, const std::string&);
    bool voidWhenFailed;
  };
  const Operation operations[] = {
      {"ciraw", [](EmbeddedPlugin& p, ScriptValue* r, const std::string&) {
         return p.Invoke("ciraw", r); }, false},
      {"getHardVersion", [](EmbeddedPlugin& p, ScriptValue* r, const std::string&) {
         return p.Invoke("getHardVersion", r); }, false},
      {"read timestamp", [](EmbeddedPlugin& p, ScriptValue* r, const std::string&) {
         return p.GetProperty("timestamp", r); }, true},
      {"write timestamp", [](EmbeddedPlugin& p, ScriptValue*, const std::string& t) {
         return p.SetProperty("timestamp", StringVariant(t)); }, false},
      {"default call", [](EmbeddedPlugin& p, ScriptValue* r, const std::string&) {
         return p.InvokeDefault(r); }, false},
  };
  // Both baselines are taken once the object exists, so what the plugin holds for its lifetime is
  // included and any growth is memory an operation kept.
  const size_t heapBlocks = probe().LiveHeapBlocks();
  const size_t hostMemory = browser().LiveAllocations();
  for (const Operation& operation : operations) {
    uint32_t failures = 0;
    // Each round fails the next allocation, until a round in which none is hit. An operation with
    // three allocations, for example, fails at 1, 2 and 3, then runs through untouched at 4, which
    // ends the loop with failures at 3.
    for (uint32_t nth = 1; nth < 64; ++nth) {
      SCOPED_TRACE(testing::Message() << operation.name << ", allocation " << nth << " fails");
      faults().FailNth(nth);
      ScriptValue result;
      const bool answered = operation.run(plugin, &result, text);
      // Read before Clear, while the count still belongs to this run. It tells a run that met the
      // failure from one that finished with fewer allocations than nth.
      const bool injected = faults().Injected() != 0;
      faults().Clear();
      EXPECT_EQ(0u, probe().LiveModuleBstrs()) << "BSTRs made and kept";
      EXPECT_EQ(0u, probe().LiveHandedOutBstrs()) << "control's strings kept";
      EXPECT_EQ(0u, probe().StrayBstrFrees());
      EXPECT_EQ(heapBlocks, probe().LiveHeapBlocks()) << "module heap blocks kept";
      EXPECT_EQ(0u, probe().KeysLeftOpen());
      if (!injected) {
        EXPECT_TRUE(answered) << "no failure was injected";
        break;
      }
      ++failures;
      EXPECT_FALSE(answered);
      // Only the timestamp read sets its result to void before it can fail. Out of memory it
      // answers false, whereas a failing control makes the same read answer true with void.
      if (operation.voidWhenFailed) {
        EXPECT_EQ(NPVariantType_Void, result.Get().type) << DescribeVariant(result.Get());
      } else {
        EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
      }
      // Compared only after a failed run. In a successful one the result may rightly hold a string
      // in host memory at this point, and that run has left the loop above.
      EXPECT_EQ(hostMemory, browser().LiveAllocations()) << "host memory kept";
    }
    // Guards against an empty proof: if no allocation had been hit, the loop would end at its
    // first round with none of the failure checks made.
    EXPECT_GT(failures, 0u) << operation.name << " allocates nothing that could fail";
  }
}

}  // namespace
}  // namespace npztest
