// The plug-in in a process of its own, driven through PluginHost as the page
// runner drives it, with the test as the page: the product DLL's calls and
// their record across the pipe, calls nested both ways, reference counts on
// both sides, and a process that crashes, hangs, is killed or never starts.
// The plug-in side is this program again, started in its role, with the
// companion control double registered there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "host/script_value.h"
#include "tests/support/allow_list_state.h"

namespace npzhost {
namespace {

using plugin_process::ProcessEnd;

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring Wide(const char* text) { return std::wstring(text, text + strlen(text)); }

std::wstring Fixture(const wchar_t* name) { return ExecutableDirectory() + L"fixtures\\" + name; }

std::string Text(const NPVariant& value) {
  return value.type == NPVariantType_String
             ? std::string(value.value.stringValue.UTF8Characters,
                           value.value.stringValue.UTF8Length)
             : DescribeVariant(value);
}

// The page's window as the fixture's descend() reads it: its property k is
// "w<k>(" + the plug-in's descend(k) + ")", asked of the plug-in from inside
// the plug-in's own host call.
struct PageWindow {
  NPObject header;
  NPObject* plugin;
  int deepest;
};

NPClass PageWindowClass();
NPClass g_pageWindowClass = PageWindowClass();

NPObject* NP_CALLBACK AllocateWindow(NPP, NPClass*) { return &(new PageWindow{})->header; }
void NP_CALLBACK DeallocateWindow(NPObject* object) {
  delete reinterpret_cast<PageWindow*>(object);
}
bool NP_CALLBACK WindowProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  auto* window = reinterpret_cast<PageWindow*>(object);
  FakeBrowser& browser = *FakeBrowser::Current();
  if (browser.IsStringIdentifier(name) || !window->plugin) return false;
  const int32_t level = browser.IntFromIdentifier(name);
  window->deepest = std::min(window->deepest, level);
  NPVariant argument = Int32Variant(level), below{};
  NPObject* plugin = window->plugin;
  if (!plugin->_class->invoke(plugin, browser.StringIdentifier("descend"), &argument, 1, &below)) {
    return false;
  }
  const std::string text = "w" + std::to_string(level) + "(" + Text(below) + ")";
  browser.ReleaseVariantValue(&below);
  auto* copy = static_cast<char*>(browser.Allocate(static_cast<uint32_t>(text.size())));
  memcpy(copy, text.data(), text.size());
  result->type = NPVariantType_String;
  result->value.stringValue = {copy, static_cast<uint32_t>(text.size())};
  return true;
}
NPClass PageWindowClass() {
  NPClass table{};
  table.structVersion = 1;
  table.allocate = AllocateWindow;
  table.deallocate = DeallocateWindow;
  table.getProperty = WindowProperty;
  return table;
}

class PluginProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.program = ThisProgram();
    settings_.onHang = [this](const std::string& call, double) { hangs_.push_back(call); };
    host_ = std::make_unique<PluginHost>();
    host_->onProcessEnd = [this](const ProcessEnd& end) { ends_.push_back(end); };
  }

  void Start(const std::wstring& dll) {
    host_->RunOutOfProcess(settings_);
    std::string error;
    ASSERT_TRUE(host_->Load(dll, &error)) << error;
    ASSERT_TRUE(host_->Start(&error)) << error;
  }

  // An element's instance with a real window and its script object.
  NPObject* Instantiate(HostInstance* instance) {
    EXPECT_EQ(NPERR_NO_ERROR, host_->NewElementInstance(instance, {"type"}, {"application/zomtri"}));
    EXPECT_EQ(NPERR_NO_ERROR, host_->SetWindow(instance, 320, 200));
    NPError error = NPERR_GENERIC_ERROR;
    NPObject* object = host_->ScriptableObject(instance, &error);
    EXPECT_EQ(NPERR_NO_ERROR, error);
    return object;
  }

  bool Invoke(NPObject* object, const char* method, ScriptValue* result,
              std::vector<NPVariant> arguments = {}) {
    return object->_class->invoke(object, Browser().StringIdentifier(method), arguments.data(),
                                  static_cast<uint32_t>(arguments.size()), result->Out());
  }

  FakeBrowser& Browser() { return host_->Browser(); }

  // The page's window, whose property k calls the plug-in's descend(k).
  PageWindow* UsePageWindow(NPObject* plugin) {
    auto* page = reinterpret_cast<PageWindow*>(Browser().CreateObject(nullptr, &g_pageWindowClass));
    page->plugin = plugin;
    page->deepest = 99;
    Browser().Page().UseWindow(&page->header);
    return page;
  }
  void DropPageWindow(PageWindow* page) {
    Browser().Page().UseWindow(nullptr);
    Browser().ReleaseObject(&page->header);
  }

  plugin_process::ProcessSettings settings_;
  std::unique_ptr<PluginHost> host_;
  std::vector<std::string> hangs_;
  std::vector<ProcessEnd> ends_;
  npztest::AllowedSites sites_;
};

TEST_F(PluginProcessTest, ProductPluginRunsInItsOwnProcessAndItsRecordReachesThePage) {
  sites_.Allow("process.page-side.test");
  Start(ExecutableDirectory() + L"npzomtri.dll");
  ASSERT_NE(GetCurrentProcessId(), host_->Process()->ProcessId());
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(1u, host_->Probe().CoCreations().size()) << "the control's creation, seen there";
  const struct {
    const char* hostname;
    bool allowed;
  } cases[] = {{"www.process.page-side.test", true}, {"evil.example", false}};
  for (const auto& c : cases) {
    Browser().Page().SetHostname(c.hostname);
    Browser().ClearCalls();
    host_->Probe().ClearLogs();
    ScriptValue result;
    EXPECT_EQ(c.allowed, Invoke(object, "ciraw", &result)) << c.hostname;
    if (c.allowed) EXPECT_EQ("ciraw-result", result.Bytes());
    std::vector<std::string> calls;
    for (const HostCall& call : Browser().Calls()) calls.push_back(Describe(call));
    ASSERT_GE(calls.size(), 5u) << c.hostname;
    EXPECT_EQ((std::vector<std::string>{"NPN_GetValue(15)", "NPN_GetStringIdentifier(location)",
                                        "NPN_GetProperty(location)",
                                        "NPN_GetStringIdentifier(hostname)",
                                        "NPN_GetProperty(hostname)"}),
              std::vector<std::string>(calls.begin(), calls.begin() + 5))
        << c.hostname;
    EXPECT_EQ(&instance.npp, Browser().Calls()[0].npp) << "the page side's NPP";
    const auto& opens = host_->Probe().Opens();
    ASSERT_FALSE(opens.empty()) << c.hostname;
    const std::string first = opens.front().path;
    EXPECT_EQ(std::string("\\") + c.hostname,
              first.substr(first.size() - std::string(c.hostname).size() - 1))
        << "whole paths, rebuilt from what the plug-in side sent";
  }
  Browser().ReleaseObject(object);
  EXPECT_EQ(NPERR_NO_ERROR, host_->Destroy(&instance));
  Browser().InvalidateObjectsOf(&instance.npp);
  const PluginRemains remains = host_->Remains();
  EXPECT_EQ(0u, remains.objects);
  EXPECT_EQ(0u, remains.blocks);
  EXPECT_FALSE(host_->WindowLeftSubclassed(&instance));
  host_->Stop();
  EXPECT_TRUE(ends_.empty());
}

TEST_F(PluginProcessTest, CallsNestBothWaysSeveralLevelsDeep) {
  Start(Fixture(L"npreentrant.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  PageWindow* page = UsePageWindow(object);
  ScriptValue result;
  ASSERT_TRUE(Invoke(object, "descend", &result, {Int32Variant(4)}));
  EXPECT_EQ("p4(w3(p3(w2(p2(w1(p1(w0(p0))))))))", result.Bytes());
  EXPECT_EQ(0, page->deepest);
  result.Release();
  ScriptValue size;
  ASSERT_TRUE(Invoke(object, "window", &size));
  EXPECT_EQ("320x200 in its own process", size.Bytes()) << "a real window there, sized so";
  DropPageWindow(page);
  Browser().ReleaseObject(object);
  host_->Destroy(&instance);
  Browser().InvalidateObjectsOf(&instance.npp);
  EXPECT_EQ(0u, host_->Remains().objects);
}

TEST_F(PluginProcessTest, ReferenceCountsBalanceOnBothSides) {
  Start(Fixture(L"npreentrant.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  NPObject* mine = Browser().CreateObject(nullptr, &g_pageWindowClass);
  ScriptValue held;
  ASSERT_TRUE(Invoke(object, "hold", &held, {ObjectVariant(mine)}));
  ASSERT_EQ(NPVariantType_Object, held.Get().type);
  EXPECT_EQ(mine, held.Get().value.objectValue) << "a page object comes back as itself";
  held.Release();
  ScriptValue made;
  ASSERT_TRUE(Invoke(object, "make", &made));
  ASSERT_EQ(NPVariantType_Object, made.Get().type);
  NPObject* proxy = made.Get().value.objectValue;
  EXPECT_EQ(&instance.npp, Browser().OwnerOf(proxy)) << "owned by the instance that made it";
  ScriptValue again;
  ASSERT_TRUE(Invoke(object, "hold", &again, {ObjectVariant(proxy)}) == false)
      << "the fixture holds one object at a time";
  Browser().ReleaseObject(mine);
  EXPECT_EQ(3u, host_->Remains().objects)
      << "the page's object the plug-in holds, and the two of the plug-in's the page holds";
  ScriptValue released;
  ASSERT_TRUE(Invoke(object, "release", &released));
  made.Release();
  EXPECT_EQ(1u, host_->Remains().objects) << "its script object, still held";
  Browser().ReleaseObject(object);
  const PluginRemains remains = host_->Remains();
  EXPECT_EQ(0u, remains.objects) << "released on both sides";
  EXPECT_EQ(0u, remains.blocks);
  host_->Destroy(&instance);
  EXPECT_EQ(0u, Browser().InvalidateObjectsOf(&instance.npp));
}

TEST_F(PluginProcessTest, LeftBehindOnThePluginSideIsCounted) {
  Start(Fixture(L"npleaky.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  NPObject* mine = Browser().CreateObject(nullptr, &g_pageWindowClass);
  ScriptValue kept;
  ASSERT_TRUE(Invoke(object, "keep", &kept, {ObjectVariant(mine)}));
  Browser().ReleaseObject(mine);
  Browser().ReleaseObject(object);
  host_->Destroy(&instance);
  EXPECT_TRUE(host_->WindowLeftSubclassed(&instance));
  Browser().InvalidateObjectsOf(&instance.npp);
  const PluginRemains remains = host_->Remains();
  EXPECT_EQ(1u, remains.objects) << "the page object it kept";
  EXPECT_EQ(1u, remains.blocks) << "the plug-in side's host memory";
}

TEST_F(PluginProcessTest, PluginsHeapIsGuardedInItsProcess) {
  Start(Fixture(L"npreentrant.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(0u, host_->Remains().heapFaults);
  ScriptValue result;
  ASSERT_TRUE(Invoke(object, "overrun", &result));
  EXPECT_EQ(1u, host_->Remains().heapFaults) << "the overrun, found there";
  Browser().ReleaseObject(object);
  host_->Destroy(&instance);
  Browser().InvalidateObjectsOf(&instance.npp);
}

TEST_F(PluginProcessTest, CrashEndsTheProcessAndTheNextInstanceStartsAnother) {
  Start(Fixture(L"npreentrant.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  const DWORD first = host_->Process()->ProcessId();
  ScriptValue result;
  EXPECT_FALSE(Invoke(object, "crash", &result)) << "the call in flight fails";
  ASSERT_EQ(1u, ends_.size());
  EXPECT_EQ(ProcessEnd::Cause::Crashed, ends_[0].cause);
  EXPECT_EQ("exception 0xC0000005 at npreentrant.dll+0x", ends_[0].what.substr(0, 42));
  EXPECT_EQ("invoke(crash)", ends_[0].call);
  EXPECT_EQ(std::vector<NPP>{&instance.npp}, ends_[0].instances);
  EXPECT_FALSE(object->_class->hasMethod(object, Browser().StringIdentifier("make")))
      << "its objects answer nothing";
  Browser().InvalidateObjectsOf(&instance.npp);
  host_->CollectEndedProcess();
  HostInstance next;
  NPObject* again = Instantiate(&next);
  ASSERT_NE(nullptr, again);
  EXPECT_NE(first, host_->Process()->ProcessId());
  ScriptValue size;
  EXPECT_TRUE(Invoke(again, "window", &size));
  Browser().ReleaseObject(again);
  host_->Destroy(&next);
  Browser().InvalidateObjectsOf(&next.npp);
  EXPECT_EQ(0u, host_->Remains().objects);
  EXPECT_EQ(1u, ends_.size());
}

TEST_F(PluginProcessTest, ProcessKilledFromOutsideIsFoundAtTheNextCall) {
  Start(Fixture(L"npreentrant.dll"));
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               host_->Process()->ProcessId());
  ASSERT_NE(nullptr, process);
  TerminateProcess(process, 77);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  ScriptValue result;
  EXPECT_FALSE(Invoke(object, "window", &result));
  ASSERT_EQ(1u, ends_.size());
  EXPECT_EQ("ended from outside, exit status 77", ends_[0].what);
  Browser().InvalidateObjectsOf(&instance.npp);
}

TEST_F(PluginProcessTest, UnansweredCallIsReportedThenEnded) {
  // A hang never returns: these bounds only decide when it is given up on;
  // the report's is far beyond what any other call takes.
  const struct {
    const char* name;
    double left;  // of the page's time, from the hung call on
    ProcessEnd::Cause cause;
    size_t reports;
  } cases[] = {{"hang report, then the end", 1e9, ProcessEnd::Cause::Hung, 1},
               {"the page's time limit first", 0.2, ProcessEnd::Cause::Deadline, 0}};
  for (const auto& c : cases) {
    SetUp();
    ends_.clear();
    hangs_.clear();
    settings_.hangReportSeconds = 2;
    settings_.hangEndSeconds = 0.2;
    auto deadline = std::make_shared<ULONGLONG>(~0ull);
    settings_.secondsLeft = [deadline] {
      const ULONGLONG now = GetTickCount64();
      return now >= *deadline ? 0.0 : (*deadline - now) / 1000.0;
    };
    Start(Fixture(L"npreentrant.dll"));
    HostInstance instance;
    NPObject* object = Instantiate(&instance);
    ASSERT_NE(nullptr, object) << c.name;
    if (c.left < 1e9) *deadline = GetTickCount64() + static_cast<ULONGLONG>(c.left * 1000);
    ScriptValue result;
    EXPECT_FALSE(Invoke(object, "hang", &result)) << c.name;
    EXPECT_EQ(c.reports, hangs_.size()) << c.name;
    if (!hangs_.empty()) EXPECT_EQ("invoke(hang)", hangs_[0]) << c.name;
    ASSERT_EQ(1u, ends_.size()) << c.name;
    EXPECT_EQ(c.cause, ends_[0].cause) << c.name;
    Browser().InvalidateObjectsOf(&instance.npp);
    host_.reset();
  }
}

TEST_F(PluginProcessTest, ProcessThatNeverAnswersIsALoadFailure) {
  const struct {
    const wchar_t* program;
    std::string why;
  } cases[] = {
      {L"C:\\windows\\system32\\hostname.exe", "(exit status 1)"},  // refuses the words and ends
      {L"C:\\windows\\system32\\cmd.exe", "(no answer within 0.5 s)"},  // waits for input
  };
  for (const auto& c : cases) {
    SetUp();
    settings_.program = c.program;
    settings_.startSeconds = 0.5;  // a program that never answers is given up on after it
    host_->RunOutOfProcess(settings_);
    std::string error;
    EXPECT_FALSE(host_->Load(Fixture(L"npreentrant.dll"), &error));
    EXPECT_EQ("the plug-in process did not start " + c.why, error);
  }
}

#ifdef NPZ_X64_BIN
// The 32-bit page side with a 64-bit plug-in side (the 64-bit build of this
// program and of the fixture): pointers, handles and identifiers of either
// width cross as values of their own, calls nest, a crash is told.
TEST_F(PluginProcessTest, SixtyFourBitPluginSideServesThirtyTwoBitPageSide) {
  const std::wstring bin = Wide(NPZ_X64_BIN);
  settings_.program = bin + L"plugin_process_tests.exe";
  Start(bin + L"fixtures\\npreentrant.dll");
  HostInstance instance;
  NPObject* object = Instantiate(&instance);
  ASSERT_NE(nullptr, object);
  PageWindow* page = UsePageWindow(object);
  ScriptValue result;
  ASSERT_TRUE(Invoke(object, "descend", &result, {Int32Variant(3)}));
  EXPECT_EQ("p3(w2(p2(w1(p1(w0(p0))))))", result.Bytes());
  ScriptValue crashed;
  EXPECT_FALSE(Invoke(object, "crash", &crashed));
  ASSERT_EQ(1u, ends_.size());
  EXPECT_EQ("exception 0xC0000005 at npreentrant.dll+0x", ends_[0].what.substr(0, 42));
  DropPageWindow(page);
  Browser().InvalidateObjectsOf(&instance.npp);
}
#endif

}  // namespace
}  // namespace npzhost
