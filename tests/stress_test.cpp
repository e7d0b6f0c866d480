// Many instances alive at once, created, used and destroyed in a seeded
// mixed order, with the page switching between an allowed and a refused
// site: every answer stays right, every window gets its own procedure back,
// and nothing is left behind.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

constexpr int kInstances = 100;
constexpr int kCallsPerInstance = 200;
constexpr uint32_t kSeed = 20240611;
// Short names keep the walk short: "a" is found at the first open, "r" costs
// its own four places and the four of "*".
const char kAllowedHost[] = "a";
const char kRefusedHost[] = "r";

enum class Call { Ciraw, Ciraw2, GetHardVersion, ReadTimestamp, WriteTimestamp, Default, HasMethod };
constexpr int kCallKinds = 7;

struct Live {
  int id;
  HostInstance instance;
  NPObject* object = nullptr;  // the host's reference
  int callsMade = 0;
  bool releaseBeforeDestroy = false;
};

class StressTest : public PluginTest {
 protected:
  std::mt19937 random_{kSeed};
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  NPIdentifier MethodId(Call call) {
    switch (call) {
      case Call::Ciraw: return Id("ciraw");
      case Call::Ciraw2: return Id("ciraw2");
      default: return Id("getHardVersion");
    }
  }

  // One call on one instance; checks its answer against the page it is on.
  void MakeCall(Live& live, bool allowed) {
    const Call call = static_cast<Call>(Pick(kCallKinds));
    NPObject* object = live.object;
    const std::string where = "instance " + std::to_string(live.id) + ", call " +
                              std::to_string(live.callsMade) + " (kind " +
                              std::to_string(static_cast<int>(call)) + "), page " +
                              (allowed ? kAllowedHost : kRefusedHost);
    ScriptValue result;
    switch (call) {
      case Call::Ciraw:
      case Call::Ciraw2:
      case Call::GetHardVersion: {
        const int before = controlCounts().ciraw + controlCounts().ciraw2 +
                           controlCounts().getHardVersion;
        const bool answer = object->_class->invoke(object, MethodId(call), nullptr, 0, result.Out());
        const int after = controlCounts().ciraw + controlCounts().ciraw2 +
                          controlCounts().getHardVersion;
        EXPECT_EQ(allowed, answer) << where << ": " << DescribeVariant(result.Get());
        EXPECT_EQ(allowed ? 1 : 0, after - before) << where << ": control calls";
        if (allowed) {
          const char* expected = call == Call::Ciraw    ? "ciraw-result"
                                 : call == Call::Ciraw2 ? "ciraw2-result"
                                                        : "1.0.3";
          EXPECT_EQ(expected, result.Bytes()) << where << ": " << DescribeVariant(result.Get());
        } else {
          EXPECT_TRUE(result.Untouched()) << where << ": " << DescribeVariant(result.Get());
        }
        break;
      }
      case Call::ReadTimestamp:
        EXPECT_TRUE(object->_class->getProperty(object, Id("timestamp"), result.Out())) << where;
        EXPECT_EQ("stamp", result.Bytes()) << where << ": " << DescribeVariant(result.Get());
        break;
      case Call::WriteTimestamp: {
        const std::string text = "t" + std::to_string(live.id) + "." + std::to_string(live.callsMade);
        const NPVariant value = StringVariant(text);
        EXPECT_TRUE(object->_class->setProperty(object, Id("timestamp"), &value)) << where;
        const std::wstring sent(text.begin(), text.end());
        EXPECT_TRUE(!controlCounts().putValues.empty() && controlCounts().putValues.back() == sent)
            << where << ": put_timestamp did not receive " << text;
        break;
      }
      case Call::Default:
        EXPECT_TRUE(object->_class->invokeDefault(object, nullptr, 0, result.Out())) << where;
        EXPECT_EQ("kbt_default_invoked", result.Bytes())
            << where << ": " << DescribeVariant(result.Get());
        break;
      case Call::HasMethod:
        EXPECT_TRUE(object->_class->hasMethod(object, Id("ciraw2"))) << where;
        EXPECT_FALSE(object->_class->hasMethod(object, Id("timestamp"))) << where;
        break;
    }
    ++live.callsMade;
  }

  void Create(std::vector<std::unique_ptr<Live>>& alive, int id) {
    auto live = std::make_unique<Live>();
    live->id = id;
    ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&live->instance)) << "instance " << id;
    ASSERT_NE(HostWindow::OriginalProcedure(), live->instance.window->CurrentProcedure())
        << "instance " << id << ": window not subclassed";
    live->object = host().ScriptableObject(&live->instance);
    ASSERT_NE(nullptr, live->object) << "instance " << id;
    live->releaseBeforeDestroy = Pick(2) == 0;
    alive.push_back(std::move(live));
  }

  // Destroys in the browser's order; the window outlives NPP_Destroy so
  // that the procedure put back can be seen.
  void Destroy(std::unique_ptr<Live> live) {
    if (live->releaseBeforeDestroy) browser().ReleaseObject(live->object);
    EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&live->instance)) << "instance " << live->id;
    EXPECT_EQ(HostWindow::OriginalProcedure(), live->instance.window->CurrentProcedure())
        << "instance " << live->id << ": window kept another procedure";
    if (!live->releaseBeforeDestroy) {
      EXPECT_TRUE(browser().IsLiveObject(live->object))
          << "instance " << live->id << ": object gone while the host holds it";
      browser().ReleaseObject(live->object);
    }
    EXPECT_FALSE(browser().IsLiveObject(live->object)) << "instance " << live->id;
  }
};

TEST_F(StressTest, ManyInstancesInMixedOrderStayCorrectAndBalanced) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, kAllowedHost);
  std::vector<std::unique_ptr<Live>> alive;
  int created = 0;
  int destroyed = 0;
  bool allowed = true;
  page().SetHostname(kAllowedHost);

  // Each step creates, calls or destroys, so that instances of every age
  // live side by side and are ended in an order unrelated to their creation.
  while (destroyed < kInstances && !HasFailure()) {
    const int choice = Pick(10);
    if (choice == 0) {
      allowed = !allowed;
      page().SetHostname(allowed ? kAllowedHost : kRefusedHost);
    } else if (created < kInstances && (alive.empty() || choice <= 2)) {
      Create(alive, created++);
    } else if (!alive.empty()) {
      const size_t index = static_cast<size_t>(Pick(static_cast<int>(alive.size())));
      Live& live = *alive[index];
      if (live.callsMade < kCallsPerInstance) {
        MakeCall(live, allowed);
      } else {
        std::unique_ptr<Live> ending = std::move(alive[index]);
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(index));
        Destroy(std::move(ending));
        ++destroyed;
      }
    }
  }
  for (auto& live : alive) Destroy(std::move(live));
  alive.clear();

  EXPECT_EQ(kInstances, created);
  EXPECT_EQ(kInstances, controlCounts().created) << "one control per object";
  EXPECT_EQ(0, controlCounts().live) << "controls left";
  EXPECT_EQ(0u, probe().KeysLeftOpen());
  // The fixture's TearDown checks the other balances.
}

}  // namespace
}  // namespace npztest
