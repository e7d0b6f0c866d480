#include "host/plugin_process/probe_records.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace npzhost::plugin_process {

namespace {

// The bytes of paths one message carries at most, and what stands for those past it.
constexpr size_t kMostPathBytes = 1u << 20;
const std::string kNotSentPath = "(a path not sent: past 1 MiB of paths in one message)";

// Predefined keys are sign-extended 32-bit values in both architectures.
uint32_t HiveBits(HKEY hive) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hive)); }
HKEY HiveOf(uint32_t bits) {
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(bits)));
}

// How many bytes the two end with alike: compared in growing blocks, for
// the paths of a walk share most of their thousands of bytes.
size_t SharedEnd(const std::string& a, const std::string& b) {
  const size_t most = std::min(a.size(), b.size());
  size_t shared = 0, block = 64;
  while (shared < most) {
    const size_t step = std::min(block, most - shared);
    if (std::memcmp(a.data() + a.size() - shared - step, b.data() + b.size() - shared - step,
                    step) != 0) {
      while (a[a.size() - 1 - shared] == b[b.size() - 1 - shared]) ++shared;
      break;
    }
    shared += step;
    block *= 2;
  }
  return shared;
}

void WriteGuid(MessageWriter& out, const GUID& guid) { out.Raw(&guid, sizeof guid); }
GUID ReadGuid(MessageReader& in) {
  GUID guid{};
  guid.Data1 = in.U32();
  uint32_t middle = in.U32();
  guid.Data2 = static_cast<uint16_t>(middle);
  guid.Data3 = static_cast<uint16_t>(middle >> 16);
  const uint64_t last = in.U64();
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<unsigned char>(last >> (8 * i));
  return guid;
}

}  // namespace

ProbeRecordWriter::ProbeRecordWriter(FakeBrowser& browser, PlatformProbe* probe)
    : browser_(browser), probe_(probe) {
  if (!probe_) return;
  probe_->logOpenPaths = false;
  probe_->openOverride = [this](HKEY hive, const std::string& seen) -> std::optional<LONG> {
    if (pathCount_ == PlatformProbe::kMostUnpathedOpens) return std::nullopt;
    // Paths a plug-in makes up by the megabyte are sent as a stand-in.
    const bool fits = paths_.Data().size() + seen.size() <= kMostPathBytes;
    const std::string& path = fits ? seen : kNotSentPath;
    const size_t shared = SharedEnd(previousPath_, path);
    paths_.U32(HiveBits(hive));
    paths_.U32(static_cast<uint32_t>(shared));
    paths_.Bytes(path.data(), static_cast<uint32_t>(path.size() - shared));
    ++pathCount_;
    previousPath_ = path;
    return std::nullopt;
  };
}

ProbeRecordWriter::~ProbeRecordWriter() {
  if (!probe_) return;
  probe_->openOverride = nullptr;
  probe_->logOpenPaths = true;
}

void ProbeRecordWriter::Write(MessageWriter& out) {
  const std::vector<HostCall>& calls = browser_.Calls();
  out.U32(static_cast<uint32_t>(calls.size()));
  for (const HostCall& call : calls) {
    out.U8(static_cast<uint8_t>(call.function));
    out.U32(call.npp && instanceOf ? instanceOf(call.npp) : 0);
    out.I32(call.variable);
    out.U32(call.size);
    out.Text(call.text);
  }
  browser_.ClearCalls();
  if (!probe_) {
    out.U32(0);
    out.U32(0);
    return;
  }
  // Each open's path as it came, with its answer from the probe's log.
  const std::vector<RegistryOpen>& opens = probe_->Opens();
  const uint32_t count = std::min<uint32_t>(pathCount_, static_cast<uint32_t>(opens.size()));
  out.U32(count);
  MessageReader pending(paths_.Data().data(), paths_.Data().size());
  for (uint32_t i = 0; i < count; ++i) {
    out.U32(pending.U32());
    out.U32(pending.U32());
    uint32_t size = 0;
    const char* added = pending.Bytes(&size);
    out.Bytes(added, size);
    out.U32(opens[i].options);
    out.U32(opens[i].access);
    out.I32(opens[i].result);
  }
  const std::vector<ComCreation>& creations = probe_->CoCreations();
  out.U32(static_cast<uint32_t>(creations.size()));
  for (const ComCreation& creation : creations) {
    WriteGuid(out, creation.clsid);
    out.Bool(creation.outerNull);
    out.U32(creation.context);
    WriteGuid(out, creation.iid);
    out.I32(creation.result);
  }
  paths_.Clear();
  pathCount_ = 0;
  previousPath_.clear();
  probe_->ClearLogs();
}

void ProbeRecordReader::Read(MessageReader& in) {
  const uint32_t calls = in.U32();
  for (uint32_t i = 0; i < calls && in.Ok(); ++i) {
    HostCall call{static_cast<HostFunction>(in.U8())};
    const uint32_t instance = in.U32();
    call.npp = instance && nppOf ? nppOf(instance) : nullptr;
    call.variable = in.I32();
    call.size = in.U32();
    call.text = in.Text();
    if (call.function > HostFunction::Other) in.Fail();
    if (in.Ok()) browser_.Record(std::move(call));
  }
  const uint32_t opens = in.U32();
  // Each message's paths are shared against the paths of that message only.
  std::string previous;
  for (uint32_t i = 0; i < opens && in.Ok(); ++i) {
    RegistryOpen open{};
    open.hive = HiveOf(in.U32());
    const uint32_t shared = in.U32();
    uint32_t size = 0;
    const char* added = in.Bytes(&size);
    if (shared > previous.size()) in.Fail();
    open.options = in.U32();
    open.access = in.U32();
    open.result = in.I32();
    if (!in.Ok()) break;
    open.path.reserve(size + shared);
    open.path.assign(added, size);
    open.path.append(previous, previous.size() - shared, shared);
    probe_.Replay(open);
    previous = std::move(open.path);
  }
  const uint32_t creations = in.U32();
  for (uint32_t i = 0; i < creations && in.Ok(); ++i) {
    ComCreation creation{};
    creation.clsid = ReadGuid(in);
    creation.outerNull = in.Bool();
    creation.context = in.U32();
    creation.iid = ReadGuid(in);
    creation.result = in.I32();
    if (in.Ok()) probe_.Replay(creation);
  }
}

}  // namespace npzhost::plugin_process
