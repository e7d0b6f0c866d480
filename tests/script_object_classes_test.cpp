// The script object's class table: membership, creation with and without a
// companion control, destruction, and the header address the host holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "companion/companion_control.h"
#include "tests/module_image.h"
#include "tests/support/printing.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

// The object as laid out behind the header the host holds: the dispatch
// pointer first, then the header, then the owning instance and the control.
// On 64-bit Windows every pointer takes 8 bytes and the header 16 (its 32-bit
// count padded).
constexpr size_t kHeaderOffset = NpLayout(4, 8);
// The sums are the dispatch pointer, the header, the owning instance and the control in that
// order: 4 + 8 + 4 + 4 = 20 bytes with 4-byte pointers, 8 + 16 + 8 + 8 = 40 with 8-byte ones. A
// field added to the object changes this value, and the heap block check and the byte comparison
// below depend on it.
constexpr size_t kObjectSize = NpLayout(20, 40);
constexpr size_t kNppOffset = NpLayout(8, 16);       // from the header
// The last pointer slot of the object: counted from the block's start it lies at 4 + 12 = 16 of 20
// bytes, or at 8 + 24 = 32 of 40.
constexpr size_t kControlOffset = NpLayout(12, 24);  // from the header

// Steps back from the header the host holds to the dispatch pointer, which is also where the
// object's heap block begins. The header must be one the module allocated; for another NPObject
// the result points outside its memory.
const BYTE* ObjectStart(NPObject* header) {
  return reinterpret_cast<const BYTE*>(header) - kHeaderOffset;
}
// Reads a member by its byte distance from the header, not from the object's start. The bytes are
// copied out, so the test needs no declaration of the module's own class, but T must have the
// member's exact size and be trivially copyable.
template <typename T>
T FieldAt(NPObject* header, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const BYTE*>(header) + offset, sizeof(value));
  return value;
}

// A control pointer a failing CoCreateInstance leaves behind: any call of it
// by the module is counted.
int g_trapCalls = 0;
// Each method ends in Trap, AddRef and Release included, so even a module that merely released the
// leftover pointer would be counted. What the methods return does not matter to the tests;
// TearDown looks at the count alone.
class TrapControl final : public npz::ICompanionControl {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return Trap(); }
  ULONG STDMETHODCALLTYPE AddRef() override { return Trap(); }
  ULONG STDMETHODCALLTYPE Release() override { return Trap(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return Trap();
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return Trap();
  }
  HRESULT STDMETHODCALLTYPE Ciraw(BSTR*) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE GetHardVersion(BSTR*) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE put_timestamp(BSTR) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE get_timestamp(BSTR*) override { return Trap(); }
  HRESULT STDMETHODCALLTYPE Ciraw2(BSTR*) override { return Trap(); }

 private:
  static HRESULT Trap() {
    ++g_trapCalls;
    return E_UNEXPECTED;
  }
};
// An object with static storage: the pointer stays valid for the whole run, so a stray call is
// counted and reported as a test failure instead of crashing the process.
TrapControl g_trap;

class ScriptObjectClassesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The counter is a global shared by the tests of this class, so a count left by one test would
    // otherwise fail the next one.
    g_trapCalls = 0;
  }
  // Runs after the test body's local plugins are gone, so calls made while they were being
  // destroyed are counted too. The check belongs here because each test that uses WithoutControl
  // then gets it without asking.
  void TearDown() override {
    EXPECT_EQ(0, g_trapCalls) << "calls of the pointer a failed creation left behind";
    PluginTest::TearDown();
  }

  HMODULE Module() { return Host().Library().Module(); }
  // Makes creation fail with the given code and still write a non-null pointer, the case in which
  // a module that looks at the pointer instead of the result goes wrong. It acts on creations that
  // come after it, so call it before the plugin is made; it holds until failCoCreateInstance is
  // reset.
  void WithoutControl(HRESULT failure) {
    probe().failCoCreateInstance = failure;
    probe().leftBehind = static_cast<npz::ICompanionControl*>(&g_trap);
  }
  void AllowPage() { AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test"); }
  const std::vector<ComCreation>& Creations() { return probe().CoCreations(); }
};

// ---------------------------------------------------------------- membership

TEST_F(ScriptObjectClassesTest, MembersAreAnsweredByIdentityAlone) {
  // The three methods and the property come first, then near misses: the empty name, other letter
  // case, one character too many, trailing white space. The last ones are names script commonly
  // asks for and texts used elsewhere in these tests, none of which is a member.
  const char* const names[] = {"ciraw",      "ciraw2",  "getHardVersion", "timestamp",
                               "",           "Ciraw",   "CIRAW2",         "gethardversion",
                               "Timestamp",  "ciraw3",  "ciraw ",         "timestamp\t",
                               "toString",   "valueOf", "hostname",       "kbt_default_invoked"};
  // The expected answer, by exact and case-sensitive comparison: "ciraw2" is a method, while
  // "CIRAW2" and "ciraw3" are not.
  auto isMethod = [](const std::string& name) {
    return name == "ciraw" || name == "ciraw2" || name == "getHardVersion";
  };
  for (bool withControl : {true, false}) {
    const char* which = withControl ? "with control" : "without control";
    if (!withControl) WithoutControl(REGDB_E_CLASSNOTREG);
    EmbeddedPlugin plugin;
    NPObject* object = plugin.Object();
    ASSERT_NE(nullptr, object) << which;
    // The logs and counts are emptied only after the object exists, since making it calls the host
    // and creates the control. What is found in them at the end of the loop body then comes from
    // the membership questions alone.
    browser().ClearCalls();
    probe().ClearLogs();
    Control().ResetCounts();
    for (const char* name : names) {
      NPIdentifier id = Id(name);
      EXPECT_EQ(isMethod(name), object->_class->hasMethod(object, id))
          << which << ": hasMethod(\"" << name << "\")";
      EXPECT_EQ(std::string(name) == "timestamp", object->_class->hasProperty(object, id))
          << which << ": hasProperty(\"" << name << "\")";
      EXPECT_FALSE(object->_class->removeProperty(object, id))
          << which << ": removeProperty(\"" << name << "\")";
    }
    // Identifiers may be integers as well as strings. Small values, a negative one and the largest
    // int32 must all be answered no, so a number can never pass for an index into the members.
    for (int32_t value : {0, 1, 2, 3, 4, -1, 0x7FFFFFFF}) {
      NPIdentifier id = browser().IntIdentifier(value);
      EXPECT_FALSE(object->_class->hasMethod(object, id)) << which << ": hasMethod(#" << value << ")";
      EXPECT_FALSE(object->_class->hasProperty(object, id))
          << which << ": hasProperty(#" << value << ")";
      EXPECT_FALSE(object->_class->removeProperty(object, id))
          << which << ": removeProperty(#" << value << ")";
    }
    // Membership consults neither the page, the allow list nor the control.
    EXPECT_TRUE(browser().Calls().empty())
        << which << ": host called, first " << Describe(browser().Calls()[0]);
    EXPECT_TRUE(probe().Opens().empty()) << which << ": registry opened";
    // Counts do not go below zero, so a sum of zero proves that each of the seven is zero. AddRef
    // and Release are in it because a question about membership has no reason to touch the
    // control's lifetime either.
    const ControlCounts& counts = controlCounts();
    EXPECT_EQ(0, counts.ciraw + counts.ciraw2 + counts.getHardVersion + counts.getTimestamp +
                     counts.putTimestamp + counts.addRef + counts.release)
        << which << ": the control was called";
    probe().failCoCreateInstance.reset();
  }
}

// ---------------------------------------------------------------- creation

TEST_F(ScriptObjectClassesTest, ControlIsCreatedInProcessWithItsInterface) {
  // Two plugins alive together tell one control per object from one shared control: sharing would
  // show as a single creation here and as one live control at the end.
  EmbeddedPlugin first, second;
  NPObject* objects[] = {first.Object(), second.Object()};
  ASSERT_EQ(2u, Creations().size()) << "one CoCreateInstance per object";
  for (size_t i = 0; i < 2; ++i) {
    const ComCreation& call = Creations()[i];
    EXPECT_TRUE(IsEqualCLSID(npz::CLSID_CompanionControl, call.clsid)) << "object " << i;
    EXPECT_TRUE(call.outerNull) << "object " << i << ": an aggregating outer object";
    EXPECT_EQ(static_cast<DWORD>(CLSCTX_INPROC_SERVER), call.context) << "object " << i;
    EXPECT_TRUE(IsEqualIID(npz::IID_ICompanionControl, call.iid)) << "object " << i;
    EXPECT_EQ(S_OK, call.result) << "object " << i;
    // Ties the recorded creation to the object's memory: the pointer stored at kControlOffset must
    // be the very one handed out for this object, so the two objects cannot have their controls
    // swapped.
    EXPECT_EQ(call.written, FieldAt<void*>(objects[i], kControlOffset))
        << "object " << i << ": the control member holds what creation wrote";
  }
  EXPECT_EQ(2, controlCounts().created);
  EXPECT_EQ(2, controlCounts().live);
}

// Losing the control must not lose the object: script still gets one, with a null control member.
// The page is put on the allow list first, so that the refused method call can only come from the
// missing control and not from the page.
TEST_F(ScriptObjectClassesTest, FailedControlCreationStillGivesAnObject) {
  AllowPage();
  for (HRESULT failure : {REGDB_E_CLASSNOTREG, E_NOINTERFACE, E_FAIL, CLASS_E_NOAGGREGATION}) {
    WithoutControl(failure);
    uint32_t deallocations = browser().Deallocations();
    {
      EmbeddedPlugin plugin;
      NPObject* object = plugin.Object();
      ASSERT_NE(nullptr, object) << "creation failing with 0x" << std::hex << failure;
      // The creation wrote the address of g_trap although it failed, so null here means the module
      // cleared the member or never stored the pointer.
      EXPECT_EQ(nullptr, FieldAt<void*>(object, kControlOffset))
          << "0x" << std::hex << failure << ": control member kept what creation left";
      // Methods are refused at once, before the page is asked anything.
      browser().ClearCalls();
      ScriptValue result;
      EXPECT_FALSE(plugin.Invoke("ciraw", &result)) << "0x" << std::hex << failure;
      EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
      EXPECT_EQ(0u, browser().CountOf(HostFunction::GetValue)) << "page asked without a control";
    }
    // Compared after the inner scope has ended and the plugin with it. An object without a control
    // must go the same way as one with a control, giving exactly one deallocation per round.
    EXPECT_EQ(deallocations + 1, browser().Deallocations()) << "the object was not freed";
    EXPECT_EQ(0, controlCounts().created);
    probe().failCoCreateInstance.reset();
  }
  // Four failure codes and four attempts in all: a failed creation is not tried again, neither for
  // the object nor when a method is invoked on it.
  EXPECT_EQ(4u, Creations().size());
}

// Calls allocate through the class table, as the host would, while the module's heap refuses
// memory. The plugin and its first object are made beforehand, because they need that heap
// themselves.
TEST_F(ScriptObjectClassesTest, AllocateWithoutMemoryGivesNull) {
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  const size_t creationsBefore = Creations().size();
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  NPObject* made = object->_class->allocate(plugin.Npp(), object->_class);
  // Lifted straight after the one call under test, so that the checks and the plugin's own
  // teardown run with memory available again.
  faults().Clear();
  EXPECT_EQ(nullptr, made) << "allocate without memory returned " << HexAddress(made);
  // An unchanged number of creations shows the order inside allocate: memory comes first and the
  // control after it. The other way round, a failed allocation would leave a control that no
  // object owns.
  EXPECT_EQ(creationsBefore, Creations().size()) << "a control created for no object";
}

// ---------------------------------------------------------------- destruction

// The host may keep the object past NPP_Destroy; the control goes with the
// instance, so that no Release comes after the instance's CoUninitialize.
TEST_F(ScriptObjectClassesTest, ControlIsReleasedOnceWithItsInstanceNotAtDeallocation) {
  int releasesBefore = 0, addRefsBefore = 0;
  {
    EmbeddedPlugin plugin;
    ASSERT_NE(nullptr, plugin.Object());
    EXPECT_EQ(1, controlCounts().live);
    // Taken as a baseline instead of expecting zero, because creating the control already makes a
    // Release of its own. Only the difference from here on belongs to the object's end.
    releasesBefore = controlCounts().release;
    addRefsBefore = controlCounts().addRef;
    plugin.Destroy();  // the host still holds its reference
    EXPECT_EQ(releasesBefore + 1, controlCounts().release) << "Release calls at NPP_Destroy";
    EXPECT_EQ(0, controlCounts().live);
    EXPECT_TRUE(browser().IsLiveObject(plugin.Object())) << "the host's reference";
  }
  // The scope's end drops the host's reference and the object is deallocated. The count stays
  // where NPP_Destroy left it, at the baseline plus one; a second Release would come after the
  // instance had left COM.
  EXPECT_EQ(releasesBefore + 1, controlCounts().release) << "Release calls at deallocation";
  EXPECT_EQ(addRefsBefore, controlCounts().addRef) << "AddRef by the module";
}

// Drives allocate and deallocate by hand, past the host's reference counting. Here the instance is
// still alive at deallocation, so the object itself releases its control, unlike the case above
// where the instance's end had done so already.
TEST_F(ScriptObjectClassesTest, DirectAllocateAndDeallocatePair) {
  EmbeddedPlugin plugin;
  NPObject* hostObject = plugin.Object();
  ASSERT_NE(nullptr, hostObject);
  NPClass* objectClass = hostObject->_class;
  // The host's own object and whatever the plugin holds are already in this number, so the
  // comparisons see only the second object: one block more after allocate, the same number again
  // after deallocate.
  size_t heapBlocks = probe().LiveHeapBlocks();

  NPObject* made = objectClass->allocate(plugin.Npp(), objectClass);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(heapBlocks + 1, probe().LiveHeapBlocks());
  EXPECT_EQ(2, controlCounts().live);
  int releases = controlCounts().release;  // creation itself releases the factory's count
  objectClass->deallocate(made);
  EXPECT_EQ(heapBlocks, probe().LiveHeapBlocks()) << "the object's memory went back";
  EXPECT_EQ(releases + 1, controlCounts().release);
  EXPECT_EQ(1, controlCounts().live);
}

// A null object is a complete no-op: no heap block freed, no control released, no host call. The
// logs are cleared after setup, which is why the creation count can be compared with zero although
// the plugin's object has a control.
TEST_F(ScriptObjectClassesTest, DeallocateNullDoesNothing) {
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  browser().ClearCalls();
  probe().ClearLogs();
  size_t heapBlocks = probe().LiveHeapBlocks();
  int releases = controlCounts().release;
  object->_class->deallocate(nullptr);
  EXPECT_EQ(heapBlocks, probe().LiveHeapBlocks());
  EXPECT_EQ(releases, controlCounts().release);
  EXPECT_EQ(1, controlCounts().live);
  EXPECT_TRUE(browser().Calls().empty());
  EXPECT_EQ(0u, probe().CoCreateInstanceCalls());
}

TEST_F(ScriptObjectClassesTest, InvalidateChangesNothing) {
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  // Holds the whole object: dispatch pointer, class pointer, reference count, instance and
  // control. Comparing all the bytes catches a change to any of them, such as a control member set
  // to null.
  BYTE before[kObjectSize];
  std::memcpy(before, ObjectStart(object), kObjectSize);
  ControlCounts counts = controlCounts();
  browser().ClearCalls();

  object->_class->invalidate(object);
  EXPECT_EQ(0, std::memcmp(before, ObjectStart(object), kObjectSize)) << "the object changed";
  EXPECT_EQ(counts.release, controlCounts().release);
  EXPECT_EQ(1, controlCounts().live);
  EXPECT_TRUE(browser().Calls().empty());
  // It still answers as before.
  EXPECT_TRUE(plugin.HasMethod("ciraw"));
  ScriptValue result;
  EXPECT_TRUE(plugin.InvokeDefault(&result));
  EXPECT_EQ("kbt_default_invoked", result.Bytes()) << DescribeVariant(result.Get());
}

// ---------------------------------------------------------------- refusals

TEST_F(ScriptObjectClassesTest, RefusedCallsLeaveTheResultAsPassed) {
  // No allow-list entry: the page is refused.
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  const NPIdentifier names[] = {Id("nosuch"), Id("ciraw"), Id("ciraw2"), Id("getHardVersion"),
                                Id("timestamp"), browser().IntIdentifier(0)};
  // The argument pointer is valid even when the count passed is 0, so both rounds differ in the
  // count alone. The value 7 is looked at again after the loop to show that refused calls did not
  // write to it.
  NPVariant argument = Int32Variant(7);
  for (NPIdentifier name : names) {
    const std::string shown = browser().IdentifierName(name);
    for (uint32_t argCount : {0u, 1u}) {
      // A fresh result for each call: one reused over the loop could hide a write behind an
      // earlier one. A refused call must leave it as it was, not set it to void.
      ScriptValue result;
      EXPECT_FALSE(object->_class->invoke(object, name, &argument, argCount, result.Out()))
          << "invoke(" << shown << ", " << argCount << " arguments) on a refused page";
      EXPECT_TRUE(result.Untouched())
          << "invoke(" << shown << "): result " << DescribeVariant(result.Get());
    }
  }
  EXPECT_EQ(0, controlCounts().ciraw + controlCounts().ciraw2 + controlCounts().getHardVersion);
  EXPECT_EQ(Int32Variant(7).value.intValue, argument.value.intValue) << "the argument changed";
}

// ---------------------------------------------------------------- header and object

TEST_F(ScriptObjectClassesTest, HeaderFollowsTheDispatchPointer) {
  EmbeddedPlugin plugin;
  NPObject* header = plugin.Object();
  ASSERT_NE(nullptr, header);
  const BYTE* start = ObjectStart(header);
  // Stays 0 if no live block starts at the expected address, and then the size check below fails.
  // Finding the block by its start and comparing the size pins down both ends of the object.
  SIZE_T blockSize = 0;
  for (const auto& block : probe().LiveHeap()) {
    if (block.first == start) blockSize = block.second;
    EXPECT_NE(static_cast<const void*>(header), block.first)
        << "the host holds the start of a heap block, not a header inside the object";
  }
  EXPECT_EQ(kObjectSize, blockSize) << "no heap block of the object's size starts at "
                                    << HexAddress(start) << ", 4 bytes before the header";

  ImageRange image = ImageOf(Module());
  const void* const* vtable;
  std::memcpy(&vtable, start, sizeof(vtable));
  // The whole table of 12 pointers must lie in the module's image before an entry is read, so this
  // has to be an ASSERT: the loop below dereferences the pointer.
  ASSERT_TRUE(image.Contains(vtable, 12 * sizeof(void*)))
      << "dispatch pointer " << HexAddress(vtable) << " is not inside the module";
  // Two destructor entries, then the ten operations.
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(image.Contains(vtable[i])) << "dispatch entry " << i << ": " << HexAddress(vtable[i]);
  }
  EXPECT_TRUE(image.Contains(header->_class)) << "class table " << HexAddress(header->_class);
  EXPECT_EQ(plugin.Npp(), FieldAt<NPP>(header, kNppOffset)) << "the owning instance";
  ASSERT_EQ(1u, Creations().size());
  EXPECT_EQ(Creations()[0].written, FieldAt<void*>(header, kControlOffset));
}

// The host calls the object only through this table, so each of the ten entries must be a function
// of the module. A null entry would fail the range check just as a stray address would, and its
// name shows in the message.
TEST_F(ScriptObjectClassesTest, ClassTableHasVersionOneEntriesInTheModule) {
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  const NPClass* table = object->_class;
  EXPECT_EQ(1u, table->structVersion);
  ImageRange image = ImageOf(Module());
  const struct {
    const char* name;
    const void* entry;
  } entries[] = {
      {"allocate", reinterpret_cast<const void*>(table->allocate)},
      {"deallocate", reinterpret_cast<const void*>(table->deallocate)},
      {"invalidate", reinterpret_cast<const void*>(table->invalidate)},
      {"hasMethod", reinterpret_cast<const void*>(table->hasMethod)},
      {"invoke", reinterpret_cast<const void*>(table->invoke)},
      {"invokeDefault", reinterpret_cast<const void*>(table->invokeDefault)},
      {"hasProperty", reinterpret_cast<const void*>(table->hasProperty)},
      {"getProperty", reinterpret_cast<const void*>(table->getProperty)},
      {"setProperty", reinterpret_cast<const void*>(table->setProperty)},
      {"removeProperty", reinterpret_cast<const void*>(table->removeProperty)},
  };
  for (const auto& entry : entries) {
    EXPECT_TRUE(image.Contains(entry.entry)) << entry.name << " = " << HexAddress(entry.entry);
  }
  EmbeddedPlugin other;
  ASSERT_NE(nullptr, other.Object());
  // The same address, not merely equal contents: objects of different plugin instances share one
  // table, which therefore cannot hold anything that belongs to one instance.
  EXPECT_EQ(table, other.Object()->_class) << "one class table for every object";
}

// One pass through the class table on a single object. Each callback is given only the header and
// has to find its way back to the full object, so the control's counts and the instance in the
// host's log show whether it arrived at the right one.
TEST_F(ScriptObjectClassesTest, EveryCallbackReachesTheObjectAllocateBuilt) {
  AllowPage();
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  NPClass* c = object->_class;
  EXPECT_TRUE(c->hasMethod(object, Id("ciraw2")));
  EXPECT_TRUE(c->hasProperty(object, Id("timestamp")));
  EXPECT_FALSE(c->removeProperty(object, Id("timestamp")));
  // Placed before the invocations on purpose: the calls that follow must still reach the control
  // after the host has announced invalidation.
  c->invalidate(object);
  {
    ScriptValue result;
    EXPECT_TRUE(c->invoke(object, Id("ciraw2"), nullptr, 0, result.Out()));
    EXPECT_EQ("ciraw2-result", result.Bytes()) << DescribeVariant(result.Get());
  }
  {
    ScriptValue result;
    EXPECT_TRUE(c->invokeDefault(object, nullptr, 0, result.Out()));
    EXPECT_EQ("kbt_default_invoked", result.Bytes()) << DescribeVariant(result.Get());
  }
  {
    ScriptValue result;
    EXPECT_TRUE(c->getProperty(object, Id("timestamp"), result.Out()));
    EXPECT_EQ("stamp", result.Bytes()) << DescribeVariant(result.Get());
  }
  // An NPVariant holds a string as a pointer and a length, so the characters are kept in a local
  // that outlives the setProperty call.
  std::string text = "2026";
  NPVariant value = StringVariant(text);
  EXPECT_TRUE(c->setProperty(object, Id("timestamp"), &value));
  // One control, reached through one object.
  EXPECT_EQ(1, controlCounts().created);
  EXPECT_EQ(1, controlCounts().ciraw2);
  EXPECT_EQ(1, controlCounts().getTimestamp);
  ASSERT_EQ(1u, controlCounts().putValues.size());
  EXPECT_TRUE(controlCounts().putValues[0] == L"2026") << "put_timestamp received another text";
  // The page was asked on behalf of the object's own instance.
  bool askedForInstance = false;
  // The flag stays false if no GetValue was logged; with several, the last one decides. The
  // instance is compared because a module that asked for the wrong one would check another page's
  // host name.
  for (const HostCall& call : browser().Calls()) {
    if (call.function == HostFunction::GetValue) askedForInstance = call.npp == plugin.Npp();
  }
  EXPECT_TRUE(askedForInstance) << "NPN_GetValue was not made for the owning instance";
}

}  // namespace
}  // namespace npztest
