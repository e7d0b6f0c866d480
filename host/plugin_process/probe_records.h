// What the plug-in side saw of the plug-in since its last message, sent at
// the start of each of its messages: the host calls the plug-in made and the
// registry opens and COM creations its probe saw, so that the page side's
// browser record and probe read as if the plug-in ran there. A path is sent
// as the bytes it adds before what it shares with the end of the path
// before it: an allow-list walk's paths end with levels of one host name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/fake_browser.h"
#include "host/platform_probe.h"
#include "host/plugin_process/message_buffer.h"

namespace npzhost::plugin_process {

// The plug-in side's half: takes the record from its browser and its probe
// (which then keeps no paths of its own).
class ProbeRecordWriter {
 public:
  ProbeRecordWriter(FakeBrowser& browser, PlatformProbe* probe);
  ~ProbeRecordWriter();
  ProbeRecordWriter(const ProbeRecordWriter&) = delete;
  ProbeRecordWriter& operator=(const ProbeRecordWriter&) = delete;

  std::function<uint32_t(NPP)> instanceOf;
  // Writes what was seen since the last call, and forgets it.
  void Write(MessageWriter& out);

 private:
  FakeBrowser& browser_;
  PlatformProbe* probe_;
  // The paths of the opens the probe logs without them, written as they
  // come (a walk of thousands of levels would not fit whole), and the last.
  MessageWriter paths_;
  uint32_t pathCount_ = 0;
  std::string previousPath_;
};

// The page side's half: adds what arrives to its browser's record and to
// its probe, which observes no module of its own.
class ProbeRecordReader {
 public:
  ProbeRecordReader(FakeBrowser& browser, PlatformProbe& probe) : browser_(browser), probe_(probe) {}
  std::function<NPP(uint32_t)> nppOf;
  void Read(MessageReader& in);

 private:
  FakeBrowser& browser_;
  PlatformProbe& probe_;
};

}  // namespace npzhost::plugin_process
