// KeyPaths on its own: the key path of every level behind each root, and a
// name too long for the size of its paths to be counted.
#include <gtest/gtest.h>

#include <string>

#include "host/allocation_faults.h"
#include "module/site/key_paths.h"
#include "tests/support/allow_list_paths.h"
#include "tests/support/unit_heap.h"

namespace npztest {
namespace {

using npz::KeyPaths;
using npzhost::AllocationFaults;

const uint32_t kRootLength = sizeof(kAllowListRoot) - 1;
const uint32_t kRootWow64Length = sizeof(kAllowListRootWow64) - 1;

TEST(KeyPathsTest, EachLevelFollowsEitherRoot) {
  const std::string longest(700, 'l');
  const std::string levels[] = {longest, "a.b.example", "example", "*", "x"};
  KeyPaths paths;
  ASSERT_TRUE(paths.Reserve(static_cast<uint32_t>(longest.size())));
  for (const std::string& level : levels) {
    paths.SetName(level.data(), static_cast<uint32_t>(level.size()));
    EXPECT_EQ(std::string(kAllowListRoot) + level, paths.WithRoot(kAllowListRoot, kRootLength))
        << "level of " << level.size() << " bytes";
    EXPECT_EQ(std::string(kAllowListRootWow64) + level,
              paths.WithRoot(kAllowListRootWow64, kRootWow64Length))
        << "level of " << level.size() << " bytes";
  }
  EXPECT_TRUE(UnitHeap().TakeFaults().empty()) << "the paths overran their buffer";
}

TEST(KeyPathsTest, NameTooLongToCountIsRefusedWithoutAnAllocation) {
  const uint32_t longestCountable = npz::ByteString::kMaxLength - KeyPaths::kRootRoom;
  for (uint32_t length : {longestCountable + 1, UINT32_MAX - KeyPaths::kRootRoom, UINT32_MAX}) {
    AllocationFaults::Instance().Clear();
    KeyPaths paths;
    EXPECT_FALSE(paths.Reserve(length)) << "Reserve(" << length << ")";
    EXPECT_EQ(0u, AllocationFaults::Instance().Attempts())
        << "Reserve(" << length << ") asked for memory";
  }
  // The longest countable name gets as far as asking, and the heap refuses:
  // made to, since a 64-bit process may well have the 4 GiB to give.
  AllocationFaults::Instance().FailNth(1);
  KeyPaths paths;
  EXPECT_FALSE(paths.Reserve(longestCountable));
  EXPECT_EQ(1u, AllocationFaults::Instance().Attempts());
}

}  // namespace
}  // namespace npztest
