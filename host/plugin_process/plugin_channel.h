// The pipe between the page side and the plug-in side, as frames of one
// message each, and the one place that waits for a reply: while it waits it
// answers every request and notice the other side sends first, so calls nest
// in both directions at any depth, as synchronous NPAPI calls do. Every
// request carries a call number its reply gives back, so a reply out of turn
// is found, not taken for the answer to whatever waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/plugin_process/message_buffer.h"
#include "host/plugin_process/plugin_messages.h"
#include "npapi/npruntime.h"

namespace npzhost::plugin_process {

// One end of the pipe: whole reads and writes, false once it has failed.
class PipeEnd {
 public:
  virtual ~PipeEnd() = default;
  virtual bool Read(void* data, size_t size) = 0;
  virtual bool Write(const void* data, size_t size) = 0;
};

// What a side answers: a request fills `reply`, a notice has none.
class MessageServer {
 public:
  virtual ~MessageServer() = default;
  virtual void Serve(Message kind, MessageReader& in, MessageWriter* reply) = 0;
};

class PluginChannel {
 public:
  PluginChannel(PipeEnd& pipe, MessageServer& server) : pipe_(pipe), server_(server) {}
  PluginChannel(const PluginChannel&) = delete;
  PluginChannel& operator=(const PluginChannel&) = delete;

  // Written at the start of every message this side sends, and read from
  // the start of every message it receives (the plug-in side's record of
  // host calls travels so).
  std::function<void(MessageWriter&)> writePrefix;
  std::function<void(MessageReader&)> readPrefix;
  // Told, once, what the other side did that no side speaking this protocol
  // does; the channel is broken from then on.
  std::function<void(const std::string& what)> onViolation;

  // Sends the request and waits for its reply, which `reply` then reads
  // from `replyBytes`. False, at once and ever after, once the pipe failed.
  // `about` names the member a class-table call is about.
  bool Call(Message kind, const MessageWriter& request, std::vector<uint8_t>* replyBytes,
            MessageReader* reply, NPIdentifier about = nullptr);
  bool Notify(Message kind, const MessageWriter& notice);
  // Answers what arrives until a request of kind `last` has been answered;
  // false if the pipe failed first.
  bool ServeUntil(Message last);

  bool Broken() const { return broken_; }
  // The requests of this side still waiting for their replies, oldest first.
  struct Waiting {
    Message kind;
    NPIdentifier about;
    uint32_t call;
  };
  const std::vector<Waiting>& WaitingCalls() const { return waiting_; }
  void Break() { broken_ = true; }
  void Violated(const std::string& what);

 private:
  bool Send(Message kind, uint32_t call, const MessageWriter& body);
  bool Receive(Message* kind, uint32_t* call, std::vector<uint8_t>* bytes, MessageReader* reader);
  // Answers one request or notice that arrived.
  bool Answer(Message kind, uint32_t call, MessageReader& in);

  PipeEnd& pipe_;
  MessageServer& server_;
  bool broken_ = false;
  std::vector<Waiting> waiting_;
  uint32_t lastCall_ = 0;
  MessageWriter frame_;  // reused: a frame is written at once and not kept
};

}  // namespace npzhost::plugin_process
