// Text between the companion control (BSTR, UTF-16) and page script (UTF-8 in
// host memory), seen through the script operations that carry it: what the
// control's strings become for script, what script's strings become for the
// control, and what happens when memory runs out on the way.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/import_hooks.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

// The four members whose string comes from the control.
enum class Source { Ciraw, Ciraw2, GetHardVersion, Timestamp };
const Source kSources[] = {Source::Ciraw, Source::Ciraw2, Source::GetHardVersion,
                           Source::Timestamp};

const char* NameOf(Source source) {
  switch (source) {
    case Source::Ciraw: return "ciraw";
    case Source::Ciraw2: return "ciraw2";
    case Source::GetHardVersion: return "getHardVersion";
    case Source::Timestamp: return "timestamp";
  }
  return "?";
}

// Thread locales whose code pages are not UTF-8: the conversions must not care.
const LCID kLocales[] = {0, 0x0419 /* Russian, 1251 */, 0x0411 /* Japanese, 932 */};

class ValueConversionTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    savedLocale_ = GetThreadLocale();
    AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  }
  void TearDown() override {
    SetThreadLocale(savedLocale_);
    PluginTest::TearDown();
  }

  OutAnswer& AnswerOf(Source source) {
    switch (source) {
      case Source::Ciraw: return control().ciraw;
      case Source::Ciraw2: return control().ciraw2;
      case Source::GetHardVersion: return control().getHardVersion;
      case Source::Timestamp: return control().getTimestamp;
    }
    return control().ciraw;
  }

  bool Read(EmbeddedPlugin& plugin, Source source, ScriptValue* result) {
    if (source == Source::Timestamp) return plugin.GetProperty("timestamp", result);
    return plugin.Invoke(NameOf(source), result);
  }

  // A string result in a host buffer of exactly its length plus a NUL,
  // requested once and only once.
  void ExpectHostString(const ScriptValue& result, const std::string& bytes) {
    ASSERT_EQ(NPVariantType_String, result.Get().type) << DescribeVariant(result.Get());
    EXPECT_EQ(bytes, result.Bytes()) << DescribeVariant(result.Get());
    const char* buffer = result.Get().value.stringValue.UTF8Characters;
    ASSERT_TRUE(browser().IsLiveAllocation(buffer)) << "result not in host memory";
    // A 64-bit host's memory lies above 4 GiB (host/host_memory_heap.h): the
    // plug-in wrote its result through the whole pointer.
    if (sizeof(void*) == 8) {
      EXPECT_GE(reinterpret_cast<uintptr_t>(buffer), uintptr_t(0xFFFFFFFFu) + 1)
          << "host buffer " << static_cast<const void*>(buffer);
    }
    EXPECT_EQ(bytes.size() + 1, browser().AllocationSize(buffer)) << "host buffer size";
    EXPECT_EQ('\0', buffer[result.Get().value.stringValue.UTF8Length]) << "terminator";
    EXPECT_EQ(1u, browser().CountOf(HostFunction::MemAlloc)) << "host allocations";
  }

  // Sets timestamp to `value`; true when the setting was accepted.
  bool Send(EmbeddedPlugin& plugin, const NPVariant& value) {
    return plugin.SetProperty("timestamp", value);
  }

 private:
  LCID savedLocale_ = 0;
};

struct ReceivedCase {
  const char* name;
  std::wstring text;  // what the control hands out
  std::string bytes;  // what script receives
};

std::vector<ReceivedCase> ReceivedCases() {
  return {
      {"version", L"1.0.3", "1.0.3"},
      {"e acute", L"\u00e9", "\xC3\xA9"},
      {"CJK", L"\u4e2d", "\xE4\xB8\xAD"},
      {"Cyrillic", L"\u0416\u0436", "\xD0\x96\xD0\xB6"},
      {"surrogate pair", std::wstring(L"\xD834\xDD1E", 2), "\xF0\x9D\x84\x9E"},
      {"cut at U+0000", std::wstring(L"ab\0cd", 5), "ab"},
      {"begins with U+0000", std::wstring(L"\0cd", 3), ""},
      {"empty", L"", ""},
  };
}

TEST_F(ValueConversionTest, ControlStringsReachScriptAsUtf8WhateverTheLocale) {
  EmbeddedPlugin plugin;
  plugin.Object();
  for (LCID locale : kLocales) {
    if (locale) ASSERT_TRUE(SetThreadLocale(locale)) << "SetThreadLocale(" << locale << ")";
    for (Source source : kSources) {
      for (const ReceivedCase& text : ReceivedCases()) {
        SCOPED_TRACE(std::string(NameOf(source)) + ", " + text.name + ", locale " +
                     std::to_string(locale));
        AnswerOf(source) = OutAnswer{S_OK, false, text.text};
        browser().ClearCalls();
        ScriptValue result;
        EXPECT_TRUE(Read(plugin, source, &result));
        ExpectHostString(result, text.bytes);
      }
    }
  }
}

TEST_F(ValueConversionTest, NullStringFromControlGivesEmptyScriptString) {
  EmbeddedPlugin plugin;
  plugin.Object();
  for (Source source : kSources) {
    SCOPED_TRACE(NameOf(source));
    AnswerOf(source).leaveNull = true;
    browser().ClearCalls();
    ScriptValue result;
    EXPECT_TRUE(Read(plugin, source, &result));
    ExpectHostString(result, "");
  }
}

TEST_F(ValueConversionTest, CopyOfReceivedStringKeepsEveryUnit) {
  const std::wstring received(L"ab\0cd", 5);
  control().ciraw.text = received;
  EmbeddedPlugin plugin;
  ScriptValue result;
  ASSERT_TRUE(plugin.Invoke("ciraw", &result));
  EXPECT_EQ("ab", result.Bytes());
  // The module makes one BSTR on this path: its copy of what it received.
  ASSERT_EQ(1u, probe().AllocatedBstrTexts().size());
  EXPECT_EQ(received, probe().AllocatedBstrTexts()[0])
      << "copy holds " << probe().AllocatedBstrTexts()[0].size() << " units";
}

TEST_F(ValueConversionTest, UnpairedSurrogateIsNoFailure) {
  const std::wstring lone[] = {std::wstring(L"a\xD800z", 3), std::wstring(L"a\xDC00z", 3)};
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const std::wstring& text : lone) {
    SCOPED_TRACE(static_cast<unsigned>(text[1]));
    control().ciraw.text = text;
    ScriptValue result;
    ASSERT_TRUE(plugin.Invoke("ciraw", &result));
    const std::string bytes = result.Bytes();
    ASSERT_GE(bytes.size(), 3u) << DescribeVariant(result.Get());
    EXPECT_EQ('a', bytes.front());
    EXPECT_EQ('z', bytes.back());
    EXPECT_EQ(std::string::npos, bytes.find('\0'));
  }
}

struct SentCase {
  const char* name;
  std::string bytes;    // the script string, all of it counted
  std::wstring units;   // what the control receives
};

std::vector<SentCase> SentCases() {
  return {
      {"e acute", "\xC3\xA9", L"\u00e9"},
      {"CJK", "\xE4\xB8\xAD", L"\u4e2d"},
      {"four-byte form", "\xF0\x9D\x84\x9E", std::wstring(L"\xD834\xDD1E", 2)},
      {"ASCII", "20240101T120000", L"20240101T120000"},
      {"NUL inside", std::string("ab\0cd", 5), L"ab"},
      {"NUL first", std::string("\0ab", 3), L""},
      {"empty", "", L""},
  };
}

TEST_F(ValueConversionTest, ScriptStringsReachControlDecodedAsUtf8WhateverTheLocale) {
  EmbeddedPlugin plugin;
  plugin.Object();
  for (LCID locale : kLocales) {
    if (locale) ASSERT_TRUE(SetThreadLocale(locale)) << "SetThreadLocale(" << locale << ")";
    for (const SentCase& text : SentCases()) {
      SCOPED_TRACE(std::string(text.name) + ", locale " + std::to_string(locale));
      Control().ResetCounts();
      EXPECT_TRUE(Send(plugin, StringVariant(text.bytes)));
      ASSERT_EQ(1, controlCounts().putTimestamp);
      EXPECT_FALSE(controlCounts().putReceivedNull) << "an empty text is still a BSTR";
      EXPECT_EQ(text.units, controlCounts().putValues[0])
          << controlCounts().putValues[0].size() << " units received";
    }
  }
}

TEST_F(ValueConversionTest, OnlyTheCountedBytesAreSent) {
  // The host's bytes need not end where the count does, nor be terminated.
  const std::string buffer = "abcdef";
  NPVariant value = StringVariant(buffer);
  value.value.stringValue.UTF8Length = 3;
  EmbeddedPlugin plugin;
  EXPECT_TRUE(Send(plugin, value));
  ASSERT_EQ(1u, controlCounts().putValues.size());
  EXPECT_EQ(L"abc", controlCounts().putValues[0]);
}

TEST_F(ValueConversionTest, InvalidUtf8IsNoFailure) {
  const std::string invalid[] = {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80"};
  EmbeddedPlugin plugin;
  plugin.Object();
  for (const std::string& bytes : invalid) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Control().ResetCounts();
    EXPECT_TRUE(Send(plugin, StringVariant(bytes)));
    ASSERT_EQ(1, controlCounts().putTimestamp);
    EXPECT_FALSE(controlCounts().putValues[0].empty()) << "something stands for the bytes";
  }
}

TEST_F(ValueConversionTest, NonStringValuesAreRefusedWithoutCallingControl) {
  EmbeddedPlugin plugin;
  plugin.Object();
  NPObject* window = page().Window();
  const int windowReferences = window->referenceCount;
  const NPVariant values[] = {Int32Variant(5),     BoolVariant(true),   BoolVariant(false),
                              NullVariant(),       VoidVariant(),       DoubleVariant(1.5),
                              ObjectVariant(window)};
  for (const NPVariant& value : values) {
    SCOPED_TRACE(DescribeVariant(value));
    EXPECT_FALSE(Send(plugin, value));
  }
  EXPECT_EQ(0, controlCounts().putTimestamp);
  EXPECT_EQ(windowReferences, window->referenceCount) << "an object value is only read";
  EXPECT_EQ(0u, probe().BstrAllocations());
}

// --- out of memory on each allocation path ---

TEST_F(ValueConversionTest, RefusedAllocationLeavesNoResult) {
  // The copy of the received string, then the host buffer of the result.
  const struct {
    const char* label;
    AllocationPath path;
    size_t hostAllocations;
  } cases[] = {
      {"SysAllocStringByteLen answers null", AllocationPath::SysAllocStringByteLen, 0},
      {"NPN_MemAlloc answers null", AllocationPath::HostMemAlloc, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Control().ResetCounts();
    EmbeddedPlugin plugin;
    plugin.Object();
    faults().FailAlways(static_cast<uint32_t>(c.path));
    for (Source source : kSources) {
      SCOPED_TRACE(NameOf(source));
      browser().ClearCalls();
      ScriptValue result;
      EXPECT_FALSE(Read(plugin, source, &result));
      if (source == Source::Timestamp) {
        EXPECT_EQ(NPVariantType_Void, result.Get().type) << DescribeVariant(result.Get());
      } else {
        EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
      }
      EXPECT_EQ(c.hostAllocations, browser().CountOf(HostFunction::MemAlloc));
    }
    ScriptValue result;
    EXPECT_FALSE(plugin.InvokeDefault(&result));
    EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
    faults().Clear();
    EXPECT_EQ(1, controlCounts().ciraw);
    EXPECT_EQ(1, controlCounts().getTimestamp);
    // Every BSTR received or made has been freed once: checked by the fixture.
  }
}

TEST_F(ValueConversionTest, NoHostMemoryIsRequestedBeforeTheTextIsConverted) {
  // Longer than the module's inline buffer, so its working text needs the heap.
  control().getTimestamp.text = std::wstring(300, L's');
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  ScriptValue result;
  EXPECT_FALSE(plugin.GetProperty("timestamp", &result));
  faults().Clear();
  EXPECT_EQ(NPVariantType_Void, result.Get().type) << DescribeVariant(result.Get());
  EXPECT_EQ(0u, browser().CountOf(HostFunction::MemAlloc));
  EXPECT_EQ(1, controlCounts().getTimestamp);
}

// The module's UTF-8 conversion into its buffer (the second call), cut to
// as many bytes as `g_secondCallBytes` allows for the size the first call
// measured; the first call is the real one.
std::function<int(int)> g_secondCallBytes;
void* g_realWideCharToMultiByte = nullptr;

int WINAPI CutWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR out,
                                  int size, LPCCH defaultChar, LPBOOL defaultUsed) {
  using Function = decltype(&WideCharToMultiByte);
  auto real = reinterpret_cast<Function>(g_realWideCharToMultiByte);
  if (!out) return real(codePage, flags, text, length, out, size, defaultChar, defaultUsed);
  std::string whole(size, '\0');
  const int converted =
      real(codePage, flags, text, length, &whole[0], size, defaultChar, defaultUsed);
  const int written = g_secondCallBytes(converted);
  std::copy(whole.begin(), whole.begin() + written, out);
  return written;
}

// A conversion that writes less than it measured (it failed, or the text
// changed in between) leaves bytes unwritten: no result may carry them.
TEST_F(ValueConversionTest, ConversionShortOfItsMeasureGivesNoResult) {
  control().ciraw.text = std::wstring(300, L'c');  // the working text is on the heap
  const struct {
    const char* label;
    std::function<int(int)> bytes;
    bool answer;
  } cases[] = {
      {"writes what it measured", [](int measured) { return measured; }, true},
      {"fails, writing nothing", [](int) { return 0; }, false},
      {"writes two bytes less", [](int measured) { return measured - 2; }, false},
  };
  EmbeddedPlugin plugin;
  plugin.Object();
  ImportPatch patch(host().Library().Module(), "KERNEL32.dll", "WideCharToMultiByte",
                    reinterpret_cast<void*>(&CutWideCharToMultiByte));
  ASSERT_TRUE(patch.Installed());
  g_realWideCharToMultiByte = patch.Original();
  for (const auto& c : cases) {
    g_secondCallBytes = c.bytes;
    browser().ClearCalls();
    ScriptValue result;
    EXPECT_EQ(c.answer, plugin.Invoke("ciraw", &result)) << c.label;
    if (c.answer) {
      EXPECT_EQ(std::string(300, 'c'), result.Bytes()) << c.label;
    } else {
      EXPECT_TRUE(result.Untouched()) << c.label << ": " << DescribeVariant(result.Get());
      EXPECT_EQ(0u, browser().CountOf(HostFunction::MemAlloc)) << c.label << ": host memory";
    }
  }
  g_secondCallBytes = nullptr;
}

TEST_F(ValueConversionTest, NewStringRefusedStopsBeforeTheControl) {
  EmbeddedPlugin plugin;
  plugin.Object();
  browser().ClearCalls();
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::SysAllocStringLen));
  const std::string text = "\xC3\xA9";
  EXPECT_FALSE(Send(plugin, StringVariant(text)));
  EXPECT_FALSE(Send(plugin, StringVariant("")));
  EXPECT_EQ(0, controlCounts().putTimestamp);
  ScriptValue result;
  EXPECT_FALSE(plugin.InvokeDefault(&result));
  EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  EXPECT_EQ(0u, browser().CountOf(HostFunction::MemAlloc));
}

}  // namespace
}  // namespace npztest
