// The objects each side shows the other, the same code on both sides: an
// object of this side sent over the pipe is exported (held with one
// reference of this side's until the other side lets go of it), and arrives
// there as a proxy, an NPObject of that side's browser with its own
// reference count whose class table asks this side. When the proxy's count
// reaches zero its side sends a release notice and the export goes. An
// object sent back to the side it came from arrives as itself. Identifiers
// travel as their text or number and strings as their bytes, copied into
// the receiving side's own host memory.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "host/fake_browser.h"
#include "host/plugin_process/plugin_channel.h"

namespace npzhost::plugin_process {

class RemoteObjects {
 public:
  RemoteObjects(FakeBrowser& browser, PluginChannel& channel)
      : browser_(browser), channel_(channel) {}
  ~RemoteObjects();
  RemoteObjects(const RemoteObjects&) = delete;
  RemoteObjects& operator=(const RemoteObjects&) = delete;

  // The instance an object belongs to travels as a number both sides know
  // (0: none); each side says which of its NPPs that is.
  std::function<uint32_t(NPP)> instanceOf;
  std::function<NPP(uint32_t)> nppOf;

  void WriteIdentifier(MessageWriter& out, NPIdentifier identifier);
  NPIdentifier ReadIdentifier(MessageReader& in);
  void WriteObject(MessageWriter& out, NPObject* object);
  // With a reference the caller owns; null for a null or unknown object.
  NPObject* ReadObject(MessageReader& in);
  void WriteVariant(MessageWriter& out, const NPVariant& value);
  // Owned by the caller, who releases it through this side's browser.
  void ReadVariant(MessageReader& in, NPVariant* value);
  void WriteArguments(MessageWriter& out, const NPVariant* arguments, uint32_t count);
  std::vector<NPVariant> ReadArguments(MessageReader& in);
  void ReleaseArguments(std::vector<NPVariant>& arguments);

  // Whether `kind` is a class-table call or a release this layer answers.
  static bool Serves(Message kind);
  void Serve(Message kind, MessageReader& in, MessageWriter* reply);

  // This side's browser is about to free the objects of `npp` whatever their
  // counts (an instance ended): their exports go unreleased.
  void ForgetExportsOf(NPP npp);
  // The other side is gone: every proxy answers false from now on and sends
  // nothing when it goes.
  void PeerGone() { peerGone_ = true; }
  bool IsPeerGone() const { return peerGone_; }
  // Gives back what the other side held of this side's objects.
  void ReleaseExports();

  size_t LiveProxies() const { return proxies_.size(); }
  size_t Exports() const { return exports_.size(); }
  bool IsExported(NPObject* object) const { return exportIds_.count(object) != 0; }
  bool IsProxy(NPObject* object) const;

 private:
  struct Proxy;
  friend struct ProxyCalls;

  // A call of a proxy's class table: false when the other side is gone or
  // did not answer; then `reply` reads the answer.
  bool Ask(Message kind, const MessageWriter& request, std::vector<uint8_t>* bytes,
           MessageReader* reply, NPIdentifier about);
  void ProxyGone(Proxy* proxy);
  NPObject* Exported(uint64_t id) const;

  FakeBrowser& browser_;
  PluginChannel& channel_;
  bool peerGone_ = false;
  uint64_t nextExport_ = 0;
  std::unordered_map<uint64_t, NPObject*> exports_;
  std::unordered_map<NPObject*, uint64_t> exportIds_;
  std::unordered_map<uint64_t, Proxy*> proxies_;
};

}  // namespace npzhost::plugin_process
