// A record of registry opens as the plug-in's process sends it, made up by
// a hostile plug-in side: paths that share all but a few bytes with the one
// before rebuild, on the page side, into far more than the record's bytes.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "host/fake_browser.h"
#include "host/platform_probe.h"
#include "host/plugin_process/probe_records.h"
#include "tools/npzhost/operations/walk_record.h"

namespace npzhost::plugin_process {
namespace {

SIZE_T PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  return memory.PeakWorkingSetSize;
}

// 60,000 opens of 48,000-byte paths, each its own, in a record of 2.2 MB:
// 2.9 GB kept whole.
TEST(ProbeRecordBound, RecordOfSharedLongPathsRebuildsIntoBoundedMemory) {
  constexpr SIZE_T kBound = SIZE_T{768} << 20;
  if (PeakWorkingSet() > kBound / 2) {
    GTEST_SKIP() << "peak already " << (PeakWorkingSet() >> 20)
                 << " MB: checked in a process of its own (ctest -R page_registry_flood)";
  }
  constexpr uint32_t kOpens = 60000, kLength = 48000, kOwn = 8;
  MessageWriter record;
  record.U32(0);  // host calls
  record.U32(kOpens);
  const std::string first(kLength, 'k');
  for (uint32_t i = 0; i < kOpens; ++i) {
    record.U32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER)));
    char own[kOwn + 1];
    std::snprintf(own, sizeof own, "%08u", i);
    if (i == 0) {
      record.U32(0);
      record.Text(own + first.substr(kOwn));
    } else {
      record.U32(kLength - kOwn);
      record.Bytes(own, kOwn);
    }
    record.U32(0);
    record.U32(KEY_READ);
    record.I32(ERROR_FILE_NOT_FOUND);
  }
  record.U32(0);  // COM creations

  FakeBrowser browser;
  PlatformProbe probe;
  cli::WalkRecorder recorder(probe);
  recorder.Begin("evil.page-runner.test");
  ProbeRecordReader reader(browser, probe);
  MessageReader in(record.Data().data(), record.Data().size());
  reader.Read(in);
  ASSERT_TRUE(in.Ok());
  const cli::WalkRecord walk = recorder.Take();
  ASSERT_EQ(kOpens, walk.size());
  EXPECT_EQ(kLength, walk.PathLength(0));
  EXPECT_EQ(cli::WalkRecord::kNotKeptPath, walk[kOpens - 1].path);
  EXPECT_LT(PeakWorkingSet(), kBound);
}

}  // namespace
}  // namespace npzhost::plugin_process
