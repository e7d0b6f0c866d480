// ByteString on its own, over a guarded heap: growth out of its inline
// buffer and on the heap, refusals, and what it gives back.
#include <gtest/gtest.h>

#include <string>

#include "host/allocation_faults.h"
#include "module/common/byte_string.h"
#include "tests/support/printing.h"
#include "tests/support/unit_heap.h"

namespace npztest {
namespace {

using npz::ByteString;
using npzhost::AllocationFaults;
using npzhost::AllocationPath;

// Building the string from pointer and length keeps NUL bytes, so a held "a\0b\0" compares as all
// four bytes.
std::string Contents(const ByteString& bytes) { return std::string(bytes.Data(), bytes.Length()); }

// The inline buffer is not a block of the guarded heap, so finding the data pointer among the live
// blocks tells the two kinds of storage apart.
bool OnHeap(const ByteString& bytes) {
  return UnitHeap().Live().count(const_cast<char*>(bytes.Data())) != 0;
}

class ByteStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocationFaults::Instance().Clear();
    liveAtStart_ = UnitHeap().Live().size();
  }
  // ByteString locals of the test body are already destroyed here, so a live count above the one
  // taken in SetUp means a block was not given back.
  void TearDown() override {
    AllocationFaults::Instance().Clear();
    EXPECT_EQ(liveAtStart_, UnitHeap().Live().size()) << "heap blocks left";
    for (const npzhost::HeapFault& fault : UnitHeap().TakeFaults()) {
      ADD_FAILURE() << "heap " << npzhost::Describe(fault);
    }
  }

 private:
  size_t liveAtStart_ = 0;
};

// What it held before growing, NUL bytes included, crossed with the way it
// grows: a reservation or an append that no longer fits inline.
TEST_F(ByteStringTest, GrowingOutOfTheInlineBufferKeepsWhatItHeld) {
  // The explicit length 4 keeps the NUL at the end, which a plain literal would lose. The 255
  // bytes are the longest content here that must still fit inline.
  const std::string held[] = {std::string("h"), std::string("host.example"),
                              std::string("a\0b\0", 4), std::string(255, 'x')};
  const std::string more(300, 'm');
  for (const std::string& before : held) {
    for (bool byAppend : {false, true}) {
      const std::string label =
          QuotedBytes(before) + (byAppend ? ", then an append" : ", then a reservation");
      ByteString bytes;
      ASSERT_TRUE(bytes.Append(before.data(), static_cast<uint32_t>(before.size()))) << label;
      ASSERT_FALSE(OnHeap(bytes)) << label << ": on the heap before growing";
      const std::string expected = byAppend ? before + more : before;
      if (byAppend) {
        ASSERT_TRUE(bytes.Append(more.data(), static_cast<uint32_t>(more.size()))) << label;
      } else {
        ASSERT_TRUE(bytes.Reserve(1000)) << label;
      }
      EXPECT_TRUE(OnHeap(bytes)) << label << ": still inline";
      EXPECT_EQ(expected, Contents(bytes)) << label << ": " << QuotedBytes(Contents(bytes));
      EXPECT_EQ('\0', bytes.CStr()[bytes.Length()]) << label << ": no NUL after the bytes";
    }
  }
}

TEST_F(ByteStringTest, GrowingOnTheHeapKeepsTheBytesAndGivesTheOldBlockBack) {
  const std::string first(400, 'f'), second(5000, 's');
  ByteString bytes;
  ASSERT_TRUE(bytes.Append(first.data(), static_cast<uint32_t>(first.size())));
  // Counted once the 400 bytes are already on the heap, so the second append must swap one block
  // for another and leave the total unchanged.
  const size_t blocks = UnitHeap().Live().size();
  ASSERT_TRUE(bytes.Append(second.data(), static_cast<uint32_t>(second.size())));
  EXPECT_EQ(first + second, Contents(bytes));
  EXPECT_EQ(blocks, UnitHeap().Live().size()) << "the outgrown block was kept";
}

TEST_F(ByteStringTest, RefusedGrowthLeavesTheContentsAsTheyWere) {
  const std::string before = "kept";
  const std::string more(300, 'm');
  ByteString bytes;
  ASSERT_TRUE(bytes.Append(before.data(), static_cast<uint32_t>(before.size())));
  // Each allocation from the module heap fails from here until Clear, so both calls below reach
  // the point of growing and have to back out.
  AllocationFaults::Instance().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  EXPECT_FALSE(bytes.Reserve(1000)) << "Reserve without memory";
  EXPECT_FALSE(bytes.Append(more.data(), static_cast<uint32_t>(more.size())))
      << "Append without memory";
  AllocationFaults::Instance().Clear();
  EXPECT_EQ(before, Contents(bytes));
  EXPECT_FALSE(OnHeap(bytes));
  // Longer than a byte string can count: refused without asking for memory.
  for (uint32_t capacity : {ByteString::kMaxLength + 1, UINT32_MAX}) {
    // Clear also sets the attempt count back, so the zero expected below belongs to this one
    // Reserve.
    AllocationFaults::Instance().Clear();
    EXPECT_FALSE(bytes.Reserve(capacity)) << "Reserve(" << capacity << ")";
    EXPECT_EQ(0u, AllocationFaults::Instance().Attempts()) << "Reserve(" << capacity << ")";
  }
  // Four bytes are held already, so adding kMaxLength passes the limit. The refusal has to come
  // before any copying, because `more` has only 300 bytes to read.
  EXPECT_FALSE(bytes.Append(more.data(), ByteString::kMaxLength)) << "length past the limit";
  EXPECT_EQ(before, Contents(bytes));
}

}  // namespace
}  // namespace npztest
