// As an instance ends, the browser invalidates and frees every object made
// for it, whatever its reference count, and no other: the page runner's
// removal of a plug-in element relies on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_browser.h"

namespace npzhost {
namespace {

std::vector<std::string> g_steps;

struct NamedObject : NPObject {
  std::string name;
};

NPObject* NP_CALLBACK Allocate(NPP, NPClass*) { return new NamedObject; }
void NP_CALLBACK Deallocate(NPObject* object) {
  g_steps.push_back("deallocate " + static_cast<NamedObject*>(object)->name);
  delete static_cast<NamedObject*>(object);
}
void NP_CALLBACK Invalidate(NPObject* object) {
  g_steps.push_back("invalidate " + static_cast<NamedObject*>(object)->name);
}

NPClass g_class = {NP_CLASS_STRUCT_VERSION, Allocate, Deallocate, Invalidate};

TEST(InstanceObjects, EndingAnInstanceInvalidatesThenFreesAllItsObjectsOnly) {
  FakeBrowser browser;
  NPP_t ending{}, other{};
  auto make = [&browser](NPP npp, const char* name) {
    NPObject* object = browser.CreateObject(npp, &g_class);
    static_cast<NamedObject*>(object)->name = name;
    return object;
  };
  NPObject* held = make(&ending, "held");
  browser.RetainObject(held);
  browser.RetainObject(held);  // three references: freed all the same
  NPObject* second = make(&ending, "second");
  NPObject* kept = make(&other, "kept");
  NPObject* browsers = make(nullptr, "browser's");
  EXPECT_EQ(&ending, browser.OwnerOf(held));
  EXPECT_EQ(nullptr, browser.OwnerOf(browsers));
  g_steps.clear();

  EXPECT_EQ(2u, browser.InvalidateObjectsOf(&ending));
  EXPECT_EQ((std::vector<std::string>{"invalidate held", "invalidate second", "deallocate held",
                                      "deallocate second"}),
            g_steps);
  EXPECT_FALSE(browser.IsLiveObject(held));
  EXPECT_FALSE(browser.IsLiveObject(second));
  EXPECT_TRUE(browser.IsLiveObject(kept));
  EXPECT_TRUE(browser.IsLiveObject(browsers));
  EXPECT_EQ(0u, browser.InvalidateObjectsOf(nullptr)) << "the browser's own objects are no instance's";
  browser.ReleaseObject(kept);
  browser.ReleaseObject(browsers);
}

}  // namespace
}  // namespace npzhost
