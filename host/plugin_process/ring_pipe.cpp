/*
 * Makes whole-buffer transfers out of the ring's partial ones, looping until all bytes have moved
 * and sleeping on an event only when nothing moved and the ring says to wait.
 */
#include "host/plugin_process/ring_pipe.h"

namespace npzhost::plugin_process {

bool RingPipe::Read(void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const size_t got = ring_.TryRead(bytes, size);
    bytes += got;
    size -= got;
    // A result of 0 also means an empty ring, so only the violation ends the loop.
    if (!got && ring_.Violation()) return false;
    if (got || !ring_.ArmRead()) continue;
    WaitForSingleObject(ring_.DataEvent(), INFINITE);
    ring_.Disarm();
  }
  return true;
}

bool RingPipe::Write(const void* data, size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const size_t put = ring_.TryWrite(bytes, size);
    bytes += put;
    size -= put;
    if (!put && ring_.Violation()) return false;
    if (put || !ring_.ArmWrite()) continue;
    WaitForSingleObject(ring_.RoomEvent(), INFINITE);
    ring_.Disarm();
  }
  return true;
}

}  // namespace npzhost::plugin_process
