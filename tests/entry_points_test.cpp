// The three exports and the inert entries of the plug-in function table.
// The module's copy of the host table is not exported; it is found in the
// module's writable sections by the entries the session handed over, and
// watched through its effects (the entry the module calls is the copied one).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module_image.h"
#include "tests/support/printing.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

const char* const kHostEntryNames[] = {
    "geturl", "posturl", "requestread", "newstream", "write", "destroystream", "status",
    "uagent", "memalloc", "memfree", "memflush", "reloadplugins", "getJavaEnv", "getJavaPeer",
    "geturlnotify", "posturlnotify", "getvalue", "setvalue", "invalidaterect",
    "invalidateregion", "forceredraw", "getstringidentifier", "getstringidentifiers",
    "getintidentifier", "identifierisstring", "utf8fromidentifier", "intfromidentifier",
    "createobject", "retainobject", "releaseobject", "invoke", "invokeDefault", "evaluate",
    "getproperty", "setproperty", "removeproperty", "hasproperty", "hasmethod",
    "releasevariantvalue", "setexception", "pushpopupsenabledstate", "poppopupsenabledstate"};
constexpr size_t kCopiedEntries = 40;  // geturl .. setexception
constexpr size_t kHostEntries = 42;
static_assert(sizeof(kHostEntryNames) / sizeof(kHostEntryNames[0]) == kHostEntries, "names");
constexpr size_t kTableBytes = sizeof(NPNetscapeFuncs);
// The least table NP_Initialize takes, and the sizes around it: 172 bytes on
// 32-bit Windows, 344 on 64-bit Windows.
constexpr uint16_t kHostMin = kNetscapeFuncsMinSize;
constexpr uint16_t kHostLonger = kHostMin + 48;
// Bytes after the copy watched for writes a longer host table must not cause.
constexpr size_t kWatchedAfterCopy = 48;

const void* const* EntriesOf(const NPNetscapeFuncs* table) {
  return reinterpret_cast<const void* const*>(&table->geturl);
}

std::string FirstDifference(const void* expected, const void* actual, size_t size) {
  auto* a = static_cast<const BYTE*>(expected);
  auto* b = static_cast<const BYTE*>(actual);
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) {
      std::ostringstream text;
      text << "first difference at byte " << i << ": expected 0x" << std::hex << int(a[i])
           << ", found 0x" << int(b[i]);
      return text.str();
    }
  }
  return "no difference";
}

// A host table whose every entry holds a value of its own, longer than the
// least one, with the two popup-state entries set. Never called: only copied.
// On 64-bit Windows each value fills its pointer (its upper half is not zero),
// so that a copy cut to 32 bits shows.
struct MarkedHostTable {
  NPNetscapeFuncs funcs;
  void* later[12];
};

uintptr_t WideMark(uint32_t value) { return (uintptr_t(value) << 16 << 16) | value; }

void Mark(MarkedHostTable* table, uint16_t version, uint16_t size) {
  auto* entries = reinterpret_cast<uintptr_t*>(&table->funcs.geturl);
  for (size_t i = 0; i < kHostEntries; ++i) entries[i] = WideMark(0xA1000000u + 0x10u * i);
  for (size_t i = 0; i < 12; ++i) table->later[i] = reinterpret_cast<void*>(0xA2000000u + i);
  table->funcs.version = version;
  table->funcs.size = size;
}

class EntryPointsTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    copy_ = HostTableCopy();
    // Every test starts from the session's table as NP_Initialize(HostTable()) copies it.
    ASSERT_EQ(NPERR_NO_ERROR, Initialize(Host().Browser().HostTable()));
    ASSERT_NE(nullptr, copy_) << "the module's copy of the host table was not found";
  }
  void TearDown() override {
    // Whatever a test handed over, the session goes on with the real table.
    EXPECT_EQ(NPERR_NO_ERROR, Initialize(Host().Browser().HostTable()))
        << "NP_Initialize(the session's table)";
    PluginTest::TearDown();
  }

  NPError Initialize(NPNetscapeFuncs* table) { return Host().Library().Initialize(table); }
  NPError GetEntryPoints(NPPluginFuncs* table) { return Host().Library().GetEntryPoints(table); }
  HMODULE Module() { return Host().Library().Module(); }

  // The table in the module whose entries are those the session's table
  // gave it; looked up once, while the copy still holds the session's table.
  const NPNetscapeFuncs* HostTableCopy() {
    static const NPNetscapeFuncs* found = [this]() -> const NPNetscapeFuncs* {
      const NPNetscapeFuncs* session = Host().Browser().HostTable(true);
      std::vector<const BYTE*> hits = FindInWritableSections(
          Module(), EntriesOf(session), kCopiedEntries * sizeof(void*));
      EXPECT_EQ(1u, hits.size()) << "places in the module holding the host's entries";
      if (hits.size() != 1) return nullptr;
      return reinterpret_cast<const NPNetscapeFuncs*>(hits[0] - offsetof(NPNetscapeFuncs, geturl));
    }();
    return found;
  }

  // The copy with the bytes after it, as far as its section reaches.
  std::vector<BYTE> Snapshot() {
    ImageRange section = SectionHolding(Module(), copy_);
    auto* begin = reinterpret_cast<const BYTE*>(copy_);
    const BYTE* end = std::min(section.end, begin + kTableBytes + kWatchedAfterCopy);
    return std::vector<BYTE>(begin, end);
  }

  void ExpectCopyOf(const NPNetscapeFuncs& host, const std::string& context) {
    EXPECT_EQ(host.size, copy_->size) << context << ": size";
    EXPECT_EQ(host.version, copy_->version) << context << ": version";
    for (size_t i = 0; i < kCopiedEntries; ++i) {
      EXPECT_EQ(EntriesOf(&host)[i], EntriesOf(copy_)[i])
          << context << ": entry " << kHostEntryNames[i] << " (offset "
          << offsetof(NPNetscapeFuncs, geturl) + sizeof(void*) * i
          << "): host " << HexAddress(EntriesOf(&host)[i]) << ", copy " << HexAddress(EntriesOf(copy_)[i]);
    }
    for (size_t i = kCopiedEntries; i < kHostEntries; ++i) {
      EXPECT_EQ(nullptr, EntriesOf(copy_)[i])
          << context << ": entry " << kHostEntryNames[i] << " is " << HexAddress(EntriesOf(copy_)[i])
          << ", host's " << HexAddress(EntriesOf(&host)[i]);
    }
  }

  const NPNetscapeFuncs* copy_ = nullptr;
};

// ---------------------------------------------------------------- NP_GetEntryPoints

TEST_F(EntryPointsTest, GetEntryPointsRefusesNullTable) {
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, GetEntryPoints(nullptr)) << "NP_GetEntryPoints(null)";
}

TEST_F(EntryPointsTest, GetEntryPointsLeavesTooSmallTableUntouched) {
  // On 64-bit Windows the 32-bit minimum (60) is too small as well.
  for (uint16_t size : {uint16_t(0), uint16_t(4), uint16_t(NpLayout(48, 60)),
                        uint16_t(NpLayout(56, 112)), uint16_t(kPluginFuncsMinSize - 1)}) {
    NPPluginFuncs table;
    std::memset(&table, 0xBD, sizeof(table));
    table.size = size;
    NPPluginFuncs before = table;
    EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, GetEntryPoints(&table))
        << "NP_GetEntryPoints(size " << size << ")";
    EXPECT_EQ(0, std::memcmp(&before, &table, sizeof(table)))
        << "size " << size << ": " << FirstDifference(&before, &table, sizeof(table));
  }
}

TEST_F(EntryPointsTest, GetEntryPointsFillsSlotsUpToSetValueOnly) {
  const NPPluginFuncs& session = Host().Functions();
  ImageRange image = ImageOf(Module());
  for (uint16_t size : {kPluginFuncsMinSize, uint16_t(kPluginFuncsMinSize + 4),
                        uint16_t(sizeof(NPPluginFuncs)), uint16_t(0xFFFF)}) {
    NPPluginFuncs table;
    std::memset(&table, 0xBD, sizeof(table));
    table.size = size;
    // The host's own values after setvalue must survive.
    table.gotfocus = reinterpret_cast<void*>(WideMark(0xB0000001));
    table.lostfocus = reinterpret_cast<void*>(WideMark(0xB0000002));
    table.urlredirectnotify = reinterpret_cast<void*>(WideMark(0xB0000003));
    table.clearsitedata = reinterpret_cast<void*>(WideMark(0xB0000004));
    table.getsitesdata = reinterpret_cast<void*>(WideMark(0xB0000005));
    NPPluginFuncs before = table;

    ASSERT_EQ(NPERR_NO_ERROR, GetEntryPoints(&table)) << "NP_GetEntryPoints(size " << size << ")";
    EXPECT_EQ(size, table.size) << "size is the host's";
    EXPECT_EQ(16, table.version) << "size " << size;
    EXPECT_EQ(nullptr, table.javaClass) << "size " << size << ": javaClass " << HexAddress(table.javaClass);
    struct Slot {
      const char* name;
      void* written;
      void* session;
    } slots[] = {
        {"newp", reinterpret_cast<void*>(table.newp), reinterpret_cast<void*>(session.newp)},
        {"destroy", reinterpret_cast<void*>(table.destroy), reinterpret_cast<void*>(session.destroy)},
        {"setwindow", reinterpret_cast<void*>(table.setwindow),
         reinterpret_cast<void*>(session.setwindow)},
        {"newstream", reinterpret_cast<void*>(table.newstream),
         reinterpret_cast<void*>(session.newstream)},
        {"destroystream", reinterpret_cast<void*>(table.destroystream),
         reinterpret_cast<void*>(session.destroystream)},
        {"asfile", reinterpret_cast<void*>(table.asfile), reinterpret_cast<void*>(session.asfile)},
        {"writeready", reinterpret_cast<void*>(table.writeready),
         reinterpret_cast<void*>(session.writeready)},
        {"write", reinterpret_cast<void*>(table.write), reinterpret_cast<void*>(session.write)},
        {"print", reinterpret_cast<void*>(table.print), reinterpret_cast<void*>(session.print)},
        {"event", reinterpret_cast<void*>(table.event), reinterpret_cast<void*>(session.event)},
        {"urlnotify", reinterpret_cast<void*>(table.urlnotify),
         reinterpret_cast<void*>(session.urlnotify)},
        {"getvalue", reinterpret_cast<void*>(table.getvalue),
         reinterpret_cast<void*>(session.getvalue)},
        {"setvalue", reinterpret_cast<void*>(table.setvalue),
         reinterpret_cast<void*>(session.setvalue)},
    };
    for (const Slot& slot : slots) {
      EXPECT_TRUE(image.Contains(slot.written))
          << "size " << size << ": " << slot.name << " = " << HexAddress(slot.written)
          << " is not inside the module";
      EXPECT_EQ(slot.session, slot.written) << "size " << size << ": " << slot.name;
    }
    const size_t later = sizeof(table) - kPluginFuncsMinSize;
    EXPECT_EQ(0, std::memcmp(&before.gotfocus, &table.gotfocus, later))
        << "size " << size << ", slots after setvalue: "
        << FirstDifference(&before.gotfocus, &table.gotfocus, later);
  }
}

// The checks that each address the module hands out lies inside it catch a
// pointer cut to 32 bits only if the image lies above 4 GiB, where the
// 64-bit build's image base puts it.
TEST_F(EntryPointsTest, SixtyFourBitModuleLiesAboveFourGiB) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "a 32-bit module lies below 4 GiB";
  const ImageRange image = ImageOf(Module());
  EXPECT_GE(reinterpret_cast<uintptr_t>(image.begin), uintptr_t(0xFFFFFFFFu) + 1)
      << "the module is mapped at " << HexAddress(image.begin);
}

// 64-bit Windows walks a stack (for an exception, a crash report, a debugger)
// by the unwind tables of each module on it. A walk started in a host call
// that the plug-in makes must pass the plug-in's frames and go on through the
// frames that called this test, as a walk started here does; a frame without
// unwind information is taken for a leaf, and the walk goes astray there.
TEST_F(EntryPointsTest, SixtyFourBitStackWalkPassesThePluginsFrames) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "the 32-bit build keeps no unwind tables";
  constexpr ULONG kMostFrames = 62;
  const ImageRange module = ImageOf(Module());
  EmbeddedPlugin plugin;
  std::vector<void*> fromHost;
  browser().duringCall = [&fromHost](const HostCall&) {
    if (!fromHost.empty()) return;
    void* trace[kMostFrames];
    fromHost.assign(trace, trace + RtlCaptureStackBackTrace(0, kMostFrames, trace, nullptr));
  };
  void* trace[kMostFrames];
  // The frames above this test, without this test's own.
  const std::vector<void*> callers(trace + 1,
                                   trace + RtlCaptureStackBackTrace(0, kMostFrames, trace, nullptr));
  ScriptValue result;
  plugin.Invoke("ciraw", &result);
  browser().duringCall = nullptr;

  ASSERT_FALSE(callers.empty());
  const bool endsWithCallers =
      fromHost.size() > callers.size() &&
      std::equal(callers.begin(), callers.end(), fromHost.end() - callers.size());
  // The frames below those: a walk gone astray reads data for return
  // addresses (and may find its way back later), so each must lie in the
  // code of a loaded module.
  const size_t ownFrames = endsWithCallers ? fromHost.size() - callers.size() : fromHost.size();
  std::ostringstream walk;
  size_t pluginFrames = 0, strayFrames = 0;
  for (size_t i = 0; i < fromHost.size(); ++i) {
    void* frame = fromHost[i];
    const bool inModule = module.Contains(frame);
    HMODULE holder = nullptr;
    const bool inCode = frame && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                    static_cast<LPCWSTR>(frame), &holder);
    pluginFrames += inModule;
    strayFrames += i < ownFrames && !inCode;
    walk << (i == ownFrames ? " | callers:" : "") << " " << HexAddress(frame)
         << (inModule ? " (plug-in)" : inCode ? "" : " (in no module)");
  }
  EXPECT_NE(0u, pluginFrames) << "no frame of the plug-in in the walk:" << walk.str();
  EXPECT_EQ(0u, strayFrames) << "frames outside every module in the walk:" << walk.str();
  EXPECT_TRUE(endsWithCallers) << "the walk from the host call does not end in the "
                               << callers.size() << " frames that called this test:" << walk.str();
}

// ---------------------------------------------------------------- NP_Initialize

TEST_F(EntryPointsTest, InitializeRefusesNullTableAndKeepsCopy) {
  std::vector<BYTE> before = Snapshot();
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, Initialize(nullptr)) << "NP_Initialize(null)";
  std::vector<BYTE> after = Snapshot();
  EXPECT_TRUE(before == after) << FirstDifference(before.data(), after.data(), before.size());
}

TEST_F(EntryPointsTest, InitializeChecksVersionThenSizeThenCopies) {
  struct Case {
    uint16_t version;
    uint16_t size;
    NPError expected;
  } cases[] = {
      {0x0100, kHostMin, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {0x0100, 0, NPERR_INCOMPATIBLE_VERSION_ERROR},  // the version is checked first
      {0x011B, kHostLonger, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {0xFF00, kHostMin, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {0xFFFF, kHostMin - 1, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {0x001B, kHostMin - 1, NPERR_INVALID_FUNCTABLE_ERROR},
      {0x001B, 0, NPERR_INVALID_FUNCTABLE_ERROR},
      {0x0000, 100, NPERR_INVALID_FUNCTABLE_ERROR},
      // On 64-bit Windows a table of the 32-bit size is too small.
      {0x001B, uint16_t(NpLayout(100, 172)), NPERR_INVALID_FUNCTABLE_ERROR},
      {0x0005, kHostMin, NPERR_NO_ERROR},
      {0x0000, kHostMin, NPERR_NO_ERROR},
      {0x00FF, kHostMin, NPERR_NO_ERROR},  // no minor version is too new
      {0x001B, kHostLonger, NPERR_NO_ERROR},  // a longer table: only its first bytes count
      {0x001B, 0xFFFF, NPERR_NO_ERROR},
  };
  for (const Case& c : cases) {
    std::ostringstream context;
    context << "NP_Initialize(version 0x" << std::hex << c.version << std::dec << ", size "
            << c.size << ")";
    ASSERT_EQ(NPERR_NO_ERROR, Initialize(Host().Browser().HostTable())) << "restoring";
    std::vector<BYTE> before = Snapshot();
    MarkedHostTable marked;
    Mark(&marked, c.version, c.size);

    NPError result = Initialize(&marked.funcs);
    std::vector<BYTE> after = Snapshot();
    EXPECT_EQ(c.expected, result) << context.str() << ": " << NPErrorName(result);
    if (c.expected != NPERR_NO_ERROR) {
      EXPECT_TRUE(before == after)
          << context.str() << " changed the copy: "
          << FirstDifference(before.data(), after.data(), before.size());
      continue;
    }
    ExpectCopyOf(marked.funcs, context.str());
    EXPECT_EQ(0, std::memcmp(before.data() + kTableBytes, after.data() + kTableBytes,
                             before.size() - kTableBytes))
        << context.str() << " wrote past the copy's " << kTableBytes << " bytes: "
        << FirstDifference(before.data() + kTableBytes, after.data() + kTableBytes,
                           before.size() - kTableBytes);
  }
}

TEST_F(EntryPointsTest, SessionTableIsCopiedWithoutPopupEntries) {
  NPNetscapeFuncs* session = Host().Browser().HostTable();
  ASSERT_NE(nullptr, session->pushpopupsenabledstate) << "the session's table sets both";
  ASSERT_NE(nullptr, session->poppopupsenabledstate);
  ASSERT_EQ(NPERR_NO_ERROR, Initialize(session));
  ExpectCopyOf(*session, "session table");
}

// The module calls the host through its copy, not through the host's table.
NPIdentifier NP_CALLBACK CountedGetStringIdentifier(const char* name);
NPIdentifier NP_CALLBACK LaterGetStringIdentifier(const char* name);
int g_countedCalls = 0;
int g_laterCalls = 0;
NPIdentifier NP_CALLBACK CountedGetStringIdentifier(const char* name) {
  ++g_countedCalls;
  return Host().Browser().HostTable()->getstringidentifier(name);
}
NPIdentifier NP_CALLBACK LaterGetStringIdentifier(const char* name) {
  ++g_laterCalls;
  return Host().Browser().HostTable()->getstringidentifier(name);
}

TEST_F(EntryPointsTest, HostCallsGoThroughTheCopyTakenAtInitialize) {
  NPNetscapeFuncs table = *Host().Browser().HostTable();
  table.getstringidentifier = CountedGetStringIdentifier;
  g_countedCalls = g_laterCalls = 0;
  ASSERT_EQ(NPERR_NO_ERROR, Initialize(&table));
  // A change to the host's table after the hand-over does not reach the module.
  table.getstringidentifier = LaterGetStringIdentifier;

  HostInstance instance;
  ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&instance, false)) << "NPP_New";
  EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&instance)) << "NPP_Destroy";
  EXPECT_EQ(4, g_countedCalls) << "identifiers asked through the copied entry";
  EXPECT_EQ(0, g_laterCalls) << "identifiers asked through the host's changed table";
}

// ---------------------------------------------------------------- NP_Shutdown

TEST_F(EntryPointsTest, ShutdownKeepsTheCopy) {
  std::vector<BYTE> before = Snapshot();
  EXPECT_EQ(NPERR_NO_ERROR, Host().Library().Shutdown()) << "NP_Shutdown";
  std::vector<BYTE> after = Snapshot();
  EXPECT_TRUE(before == after) << FirstDifference(before.data(), after.data(), before.size());
  ExpectCopyOf(*Host().Browser().HostTable(), "after NP_Shutdown");

  // The module still reaches the host: an instance registers its identifiers.
  HostInstance instance;
  ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&instance, false)) << "NPP_New after NP_Shutdown";
  EXPECT_EQ(4u, browser().CountOf(HostFunction::GetStringIdentifier));
  EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&instance));
}

// ---------------------------------------------------------------- inert entries

constexpr int32_t kNoResult = std::numeric_limits<int32_t>::min();

// Everything an inert entry is handed, preset so that any write shows.
struct InertArguments {
  InertArguments() {
    std::memset(this, 0xBD, sizeof(*this));
    std::strcpy(url, "http://example.test/data");
  }
  NPStream stream;
  uint16_t streamType;
  BYTE print[64];
  BYTE event[64];
  BYTE value[16];
  BYTE data[64];
  char url[32];
};

struct InertCase {
  const char* name;
  int32_t onNull;      // result for a null instance (kNoResult: returns nothing)
  int32_t onInstance;  // result for a live instance
  int32_t (*call)(const NPPluginFuncs& f, NPP npp, InertArguments* a);
};

const InertCase kInertCases[] = {
    {"NPP_NewStream", NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       static char type[] = "application/zomtri";
       return f.newstream(npp, type, &a->stream, true, &a->streamType);
     }},
    {"NPP_DestroyStream", NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.destroystream(npp, &a->stream, 0);
     }},
    {"NPP_SetValue", NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.setvalue(npp, static_cast<NPNVariable>(15), a->value);
     }},
    {"NPP_WriteReady", NPERR_INVALID_INSTANCE_ERROR, 268435455,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.writeready(npp, &a->stream);
     }},
    {"NPP_Write(length 1000)", NPERR_INVALID_INSTANCE_ERROR, 1000,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.write(npp, &a->stream, 0, 1000, a->data);
     }},
    {"NPP_Write(length 0)", NPERR_INVALID_INSTANCE_ERROR, 0,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.write(npp, &a->stream, 500, 0, a->data);
     }},
    {"NPP_Write(length 0x7FFFFFFF)", NPERR_INVALID_INSTANCE_ERROR, 0x7FFFFFFF,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.write(npp, &a->stream, 0, 0x7FFFFFFF, a->data);
     }},
    {"NPP_HandleEvent", 0, 0,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       return f.event(npp, a->event);
     }},
    {"NPP_StreamAsFile", kNoResult, kNoResult,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       f.asfile(npp, &a->stream, a->url);
       return kNoResult;
     }},
    {"NPP_Print", kNoResult, kNoResult,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       f.print(npp, reinterpret_cast<NPPrint*>(a->print));
       return kNoResult;
     }},
    {"NPP_URLNotify", kNoResult, kNoResult,
     [](const NPPluginFuncs& f, NPP npp, InertArguments* a) -> int32_t {
       f.urlnotify(npp, a->url, 0, a->data);
       return kNoResult;
     }},
};

TEST_F(EntryPointsTest, InertEntriesAnswerAndTouchNothing) {
  EmbeddedPlugin plugin;
  NPP live = plugin.Npp();
  NPP_t liveBefore = *live;
  for (const InertCase& c : kInertCases) {
    for (NPP npp : {static_cast<NPP>(nullptr), live}) {
      const char* which = npp ? "live instance" : "null instance";
      browser().ClearCalls();
      probe().ClearLogs();
      size_t heapBlocks = probe().LiveHeapBlocks();
      InertArguments arguments;
      InertArguments before;
      std::memcpy(&before, &arguments, sizeof(before));

      int32_t result = c.call(Host().Functions(), npp, &arguments);
      EXPECT_EQ(npp ? c.onInstance : c.onNull, result) << c.name << ", " << which;
      EXPECT_EQ(0, std::memcmp(&before, &arguments, sizeof(arguments)))
          << c.name << ", " << which << " wrote into its arguments: "
          << FirstDifference(&before, &arguments, sizeof(arguments));
      EXPECT_TRUE(browser().Calls().empty())
          << c.name << ", " << which << " called the host, first "
          << (browser().Calls().empty() ? "" : Describe(browser().Calls()[0]));
      EXPECT_EQ(0u, probe().HeapAllocations()) << c.name << ", " << which;
      EXPECT_EQ(heapBlocks, probe().LiveHeapBlocks()) << c.name << ", " << which;
      EXPECT_TRUE(probe().WindowLongCalls().empty()) << c.name << ", " << which;
      EXPECT_TRUE(probe().CoInitializeResults().empty()) << c.name << ", " << which;
      EXPECT_EQ(0u, probe().CoUninitializeCalls()) << c.name << ", " << which;
    }
  }
  EXPECT_EQ(0, std::memcmp(&liveBefore, live, sizeof(NPP_t))) << "the instance record changed";
}

}  // namespace
}  // namespace npztest
