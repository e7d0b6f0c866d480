// One page played the way a browser plays it, through the plug-in's own
// exports and tables: start-up, an embedding element, its window, script
// calls, a navigation, teardown while script still holds the object (which
// then has no control), the last release, and shutdown.
#include <string>

#include "host/host_window.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

class BrowserSessionTest : public PluginTest {};

TEST_F(BrowserSessionTest, WholePageFromStartToShutdown) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  PluginLibrary& library = host().Library();

  // Start-up, with a host table longer than the 172 bytes the plug-in needs.
  NPPluginFuncs functions{};
  functions.size = sizeof(NPPluginFuncs);
  ASSERT_EQ(NPERR_NO_ERROR, library.GetEntryPoints(&functions)) << "NP_GetEntryPoints";
  ASSERT_TRUE(functions.newp && functions.destroy && functions.setwindow && functions.getvalue);
  NPNetscapeFuncs* hostTable = browser().HostTable(true);
  ASSERT_GT(hostTable->size, 172u);
  ASSERT_EQ(NPERR_NO_ERROR, library.Initialize(hostTable)) << "NP_Initialize";

  // One embedding element with its attributes.
  char mimeType[] = "application/zomtri";
  char n0[] = "type", n1[] = "id", n2[] = "width", n3[] = "height", n4[] = "hidden";
  char v0[] = "application/zomtri", v1[] = "zomtri", v2[] = "0", v3[] = "0", v4[] = "true";
  char* names[] = {n0, n1, n2, n3, n4};
  char* values[] = {v0, v1, v2, v3, v4};
  NPP_t npp{};
  ASSERT_EQ(NPERR_NO_ERROR, functions.newp(mimeType, &npp, 1, 5, names, values, nullptr));
  ASSERT_NE(nullptr, npp.pdata) << "no instance record";

  // The window: no description, then one without a handle, then the real
// window, then moved and resized.
  HostWindow window;
  EXPECT_EQ(NPERR_GENERIC_ERROR, functions.setwindow(&npp, nullptr)) << "no description";
  NPWindow description{};
  EXPECT_EQ(NPERR_NO_ERROR, functions.setwindow(&npp, &description)) << "null handle";
  EXPECT_TRUE(probe().WindowLongCalls().empty()) << "subclassed without a window";
  description.window = window.Handle();
  description.width = 300;
  description.height = 150;
  description.type = 1;
  EXPECT_EQ(NPERR_NO_ERROR, functions.setwindow(&npp, &description)) << "real window";
  EXPECT_NE(HostWindow::OriginalProcedure(), window.CurrentProcedure()) << "not subclassed";
  const size_t subclassCalls = probe().WindowLongCalls().size();
  description.x = 40;
  description.y = 25;
  description.width = 640;
  description.height = 480;
  description.clipRect = {25, 40, 505, 680};
  EXPECT_EQ(NPERR_NO_ERROR, functions.setwindow(&npp, &description)) << "moved and resized";
  EXPECT_EQ(subclassCalls, probe().WindowLongCalls().size()) << "a move subclassed again";

  // Script asks for the object more than once: one object, one reference each.
  NPObject* handedOut[3] = {};
  for (NPObject*& object : handedOut) {
    ASSERT_EQ(NPERR_NO_ERROR, functions.getvalue(&npp, NPPVpluginScriptableNPObject, &object));
    ASSERT_NE(nullptr, object);
  }
  NPObject* object = handedOut[0];
  EXPECT_EQ(object, handedOut[1]);
  EXPECT_EQ(object, handedOut[2]);
  EXPECT_EQ(4u, object->referenceCount) << "the instance's and three handed out";
  EXPECT_EQ(1, controlCounts().live);

  NPClass* table = object->_class;
  auto invoke = [&](const char* name, ScriptValue* result) {
    return table->invoke(object, Id(name), nullptr, 0, result->Out());
  };
  EXPECT_TRUE(table->hasMethod(object, Id("ciraw")));
  EXPECT_TRUE(table->hasMethod(object, Id("getHardVersion")));
  EXPECT_FALSE(table->hasMethod(object, Id("timestamp")));
  EXPECT_TRUE(table->hasProperty(object, Id("timestamp")));
  EXPECT_FALSE(table->hasProperty(object, Id("ciraw")));

  // Calls on the allowed page.
  {
    ScriptValue ciraw, version, stamp;
    EXPECT_TRUE(invoke("ciraw", &ciraw));
    EXPECT_EQ("ciraw-result", ciraw.Bytes()) << DescribeVariant(ciraw.Get());
    EXPECT_TRUE(invoke("getHardVersion", &version));
    EXPECT_EQ("1.0.3", version.Bytes()) << DescribeVariant(version.Get());
    const std::string text = "1700000000";
    const NPVariant value = StringVariant(text);
    EXPECT_TRUE(table->setProperty(object, Id("timestamp"), &value));
    EXPECT_TRUE(table->getProperty(object, Id("timestamp"), stamp.Out()));
    EXPECT_EQ("stamp", stamp.Bytes()) << DescribeVariant(stamp.Get());
  }
  EXPECT_EQ(1, controlCounts().ciraw);

  // The frame navigates to a page that is not allowed.
  page().SetHostname("elsewhere.test");
  {
    ScriptValue refused;
    EXPECT_FALSE(invoke("ciraw2", &refused));
    EXPECT_TRUE(refused.Untouched()) << DescribeVariant(refused.Get());
    EXPECT_EQ(0, controlCounts().ciraw2);
  }

  // The element goes while script still holds three references.
  EXPECT_EQ(NPERR_NO_ERROR, functions.destroy(&npp, nullptr)) << "NPP_Destroy";
  EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure()) << "procedure not put back";
  ASSERT_TRUE(browser().IsLiveObject(object)) << "object died with script references left";
  EXPECT_EQ(3u, object->referenceCount);
  // The control went with the instance, while COM was still up for it; the
  // object lives on as one without a control.
  EXPECT_EQ(0, controlCounts().live) << "control outlived its instance";
  {
    ScriptValue byDefault, refused, allowed;
    EXPECT_TRUE(table->invokeDefault(object, nullptr, 0, byDefault.Out()));
    EXPECT_EQ("kbt_default_invoked", byDefault.Bytes()) << DescribeVariant(byDefault.Get());
    EXPECT_FALSE(invoke("ciraw", &refused)) << "refused page, after teardown";
    page().SetHostname("example.test");
    EXPECT_FALSE(invoke("ciraw", &allowed)) << "allowed page, after teardown";
    EXPECT_TRUE(allowed.Untouched()) << DescribeVariant(allowed.Get());
  }
  EXPECT_EQ(1, controlCounts().ciraw) << "the control was reached after teardown";

  // Script lets go: the last release deallocates the object, which has
  // nothing left to release.
  const uint32_t deallocations = browser().Deallocations();
  const int releases = controlCounts().release;
  browser().ReleaseObject(handedOut[2]);
  browser().ReleaseObject(handedOut[1]);
  EXPECT_EQ(deallocations, browser().Deallocations());
  browser().ReleaseObject(handedOut[0]);
  EXPECT_EQ(deallocations + 1, browser().Deallocations());
  EXPECT_FALSE(browser().IsLiveObject(object));
  EXPECT_EQ(releases, controlCounts().release) << "control released again at deallocation";
  EXPECT_EQ(controlCounts().addRef, controlCounts().release - 1) << "control reference balance";

  // The browser finishes with the module, and then takes it up again for
  // the next tests of this program.
  EXPECT_EQ(NPERR_NO_ERROR, library.Shutdown()) << "NP_Shutdown";
  ASSERT_EQ(NPERR_NO_ERROR, library.Initialize(browser().HostTable(true))) << "NP_Initialize again";
  EmbeddedPlugin next;
  ScriptValue afterRestart;
  EXPECT_TRUE(next.Invoke("getHardVersion", &afterRestart));
  EXPECT_EQ("1.0.3", afterRestart.Bytes()) << DescribeVariant(afterRestart.Get());
}

}  // namespace
}  // namespace npztest
