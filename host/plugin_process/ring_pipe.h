// The plug-in side's end of the rings as a pipe: it waits as long as the
// page side takes (the job ends the plug-in's process when the page side
// goes), and fails only when the other side broke a ring's count.
#pragma once

#include "host/plugin_process/plugin_channel.h"
#include "host/plugin_process/shared_rings.h"

namespace npzhost::plugin_process {

class RingPipe : public PipeEnd {
 public:
  bool Open(const RingHandles& handles) { return ring_.Open(handles, 0); }
  bool Read(void* data, size_t size) override;
  bool Write(const void* data, size_t size) override;

 private:
  RingEnd ring_;
};

}  // namespace npzhost::plugin_process
