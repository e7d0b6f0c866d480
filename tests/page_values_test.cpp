// Numbers from page script as the plug-in gets them: an exact int32 goes
// over as Int32, every other number (-0, fractions, beyond the range, NaN)
// as Double, as browsers convert them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "host/fake_browser.h"
#include "tools/npzhost/page/bridge/engine_object.h"
#include "tools/npzhost/page/bridge/engine_values.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {
namespace {

TEST(PageValues, ExactInt32IsInt32AndEveryOtherNumberDouble) {
  FakeBrowser browser;
  ScriptEngine engine(ScriptLimits{});
  EngineObjects objects(browser, engine);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double number;
    NPVariantType type;
  } cases[] = {
      {0, NPVariantType_Int32},           {-0.0, NPVariantType_Double},
      {17, NPVariantType_Int32},          {-17, NPVariantType_Int32},
      {1.5, NPVariantType_Double},        {2147483647.0, NPVariantType_Int32},
      {-2147483648.0, NPVariantType_Int32}, {2147483648.0, NPVariantType_Double},
      {-2147483649.0, NPVariantType_Double}, {1e300, NPVariantType_Double},
      {nan, NPVariantType_Double},
  };
  for (const auto& c : cases) {
    // As the engine's arithmetic makes it, not as the runner would make it.
    char source[64];
    std::snprintf(source, sizeof source, "(%.17g)", c.number);
    ScriptOutcome value = engine.Evaluate(std::isnan(c.number) ? "NaN" : source, "(test)", 1);
    ASSERT_TRUE(value.ok) << source;
    NPVariant variant = VariantOf(value.value, objects);
    EXPECT_EQ(c.type, variant.type) << c.number << (std::signbit(c.number) ? " (negative)" : "");
    if (variant.type == NPVariantType_Int32) {
      EXPECT_EQ(static_cast<int32_t>(c.number), variant.value.intValue) << c.number;
    } else if (!std::isnan(c.number)) {
      EXPECT_EQ(c.number, variant.value.doubleValue) << c.number;
    }
  }
}

// At the heap's end only the runner's own holders count: a value it still
// holds is its fault; what a job that never ran or a finalizer never called
// holds goes with the engine.
TEST(PageValues, HeapsEndCountsOnlyTheRunnersOwnHolders) {
  const struct {
    const char* source;
    bool kept;  // the runner keeps the value and never gives it back
    size_t held;
  } cases[] = {
      {"var registry = new FinalizationRegistry(function () {}); registry.register({}, 'x')", false, 0},
      {"(function again() { Promise.resolve({}).then(again); })()", false, 0},
      {"({})", true, 1},
  };
  for (const auto& c : cases) {
    ScriptEngine engine(ScriptLimits{});
    ScriptOutcome made = engine.Evaluate(c.source, "(test)", 1);
    ASSERT_TRUE(made.ok) << c.source;
    // A holder whose destructor never runs, as a leaked one never does.
    alignas(ScriptValue) unsigned char leaked[sizeof(ScriptValue)];
    if (c.kept) new (leaked) ScriptValue(std::move(made.value));
    made.value.Reset();
    engine.DestroyHeap();
    EXPECT_EQ(c.held, engine.ValuesHeldAtEnd()) << c.source;
  }
}

}  // namespace
}  // namespace npzhost::page
