/*
 * Frames messages and matches replies to calls. Call sends a request and loops in Receive until
 * its reply comes, passing anything else to Answer, whose server may itself enter Call, so
 * waiting_ grows and shrinks with the stack. ServeUntil runs the same loop for a side that has no
 * call of its own waiting. A failed pipe or a breach of the protocol sets broken_, which nothing
 * here clears, and only a breach reaches onViolation.
 */
#include "host/plugin_process/plugin_channel.h"

#include <algorithm>

namespace npzhost::plugin_process {

namespace {
// A frame is read in steps of this, so that a length the other side wrote
// costs this side only the bytes that really came.
constexpr size_t kFrameStep = 1 << 20;
}  // namespace

const char* MessageText(Message message) {
  switch (message) {
#define NPZ_MESSAGE_TEXT(name, text) \
  case Message::name: return text;
    NPZ_PLUGIN_MESSAGES(NPZ_MESSAGE_TEXT)
#undef NPZ_MESSAGE_TEXT
    case Message::Count: break;
  }
  return "an unknown message";
}

void PluginChannel::Violated(const std::string& what) {
  if (broken_) return;
  broken_ = true;
  if (onViolation) onViolation(what);
}

bool PluginChannel::Send(Message kind, uint32_t call, const MessageWriter& body) {
  if (broken_) return false;
  frame_.Clear();
  // Holds the place of the length, which is known only once the prefix and body are in.
  frame_.U32(0);
  frame_.U8(static_cast<uint8_t>(kind));
  frame_.U32(call);
  // The prefix goes into the shared frame_, so this function must not send anything itself: a
  // nested Send would clear the frame.
  if (writePrefix) writePrefix(frame_);
  const std::vector<uint8_t>& data = body.Data();
  // Too long for the other side to take: the call fails here, the pipe stays.
  if (frame_.Data().size() + data.size() - sizeof(uint32_t) > kLongestFrame) return false;
  frame_.Raw(data.data(), data.size());
  std::vector<uint8_t>& bytes = frame_.Data();
  const uint32_t length = static_cast<uint32_t>(bytes.size() - sizeof(uint32_t));
  // The length leaves out its own four bytes. With no prefix and a body of 3 it is 1 + 4 + 3 = 8,
  // written as 08 00 00 00.
  for (size_t i = 0; i < sizeof length; ++i) bytes[i] = static_cast<uint8_t>(length >> (8 * i));
  if (!pipe_.Write(bytes.data(), bytes.size())) broken_ = true;
  return !broken_;
}

bool PluginChannel::Receive(Message* kind, uint32_t* call, std::vector<uint8_t>* bytes,
                            MessageReader* reader) {
  if (broken_) return false;
  uint8_t header[sizeof(uint32_t)];
  if (!pipe_.Read(header, sizeof header)) {
    broken_ = true;
    return false;
  }
  MessageReader lengthReader(header, sizeof header);
  const uint32_t length = lengthReader.U32();
  if (const char* wrong = FrameLengthViolation(length)) {
    Violated(wrong);
    return false;
  }
  bytes->clear();
  while (bytes->size() < length) {
    const size_t had = bytes->size();
    // A length of 2.5 MiB is read as 1, 1 and 0.5 MiB, and memory grows only after the step before
    // has arrived.
    bytes->resize(had + std::min(kFrameStep, length - had));
    if (!pipe_.Read(bytes->data() + had, bytes->size() - had)) {
      broken_ = true;
      return false;
    }
  }
  // The length check above guarantees at least five bytes, so the first one exists.
  if ((*bytes)[0] >= static_cast<uint8_t>(Message::Count)) {
    Violated("a message of an unknown kind (" + std::to_string((*bytes)[0]) + ")");
    return false;
  }
  *kind = static_cast<Message>((*bytes)[0]);
  *reader = MessageReader(bytes->data() + 1, length - 1);
  *call = reader->U32();
  if (readPrefix) readPrefix(*reader);
  if (!reader->Ok()) Violated(std::string(MessageText(*kind)) + " shorter than its header");
  return !broken_;
}

bool PluginChannel::Answer(Message kind, uint32_t call, MessageReader& in) {
  if (IsNotice(kind)) {
    server_.Serve(kind, in, nullptr);
  } else {
    MessageWriter reply;
    server_.Serve(kind, in, &reply);
    // The body is read inside Serve, so only now is it known whether it was well formed. A
    // malformed request gets no reply.
    if (in.Ok() && !Send(Message::Reply, call, reply)) return false;
  }
  // Short of what its own counts and lengths say, or counting past a bound:
  // no message of this protocol is.
  if (!in.Ok()) {
    Violated(std::string("a malformed ") + MessageText(kind) +
             " (a count or length beyond what it carries or allows)");
  }
  return !broken_;
}

bool PluginChannel::Call(Message kind, const MessageWriter& request,
                         std::vector<uint8_t>* replyBytes, MessageReader* reply,
                         NPIdentifier about) {
  const uint32_t call = ++lastCall_;
  if (!Send(kind, call, request)) return false;
  waiting_.push_back({kind, about, call});
  // Takes the entry off on every way out of the loop, which keeps the last entry the innermost
  // call.
  struct Done {
    std::vector<Waiting>& waiting;
    ~Done() { waiting.pop_back(); }
  } done{waiting_};
  for (;;) {
    Message arrived;
    uint32_t answers = 0;
    if (!Receive(&arrived, &answers, replyBytes, reply)) return false;
    if (arrived == Message::Reply) {
      if (answers == call) return true;
      Violated("a reply to call " + std::to_string(answers) + " while call " +
               std::to_string(call) + " (" + MessageText(kind) + ") waits");
      return false;
    }
    // The other side asks something first: its request, answered on this
    // stack, may itself call back and wait in turn.
    std::vector<uint8_t> nested;
    // Swapping hands over the buffer without moving its bytes, so the reader copied below still
    // points at valid data while `replyBytes` is free for the next frame.
    nested.swap(*replyBytes);
    MessageReader in = *reply;
    if (!Answer(arrived, answers, in)) return false;
  }
}

bool PluginChannel::Notify(Message kind, const MessageWriter& notice) {
  // Notices carry 0, while the numbers of requests start at 1.
  return Send(kind, 0, notice);
}

bool PluginChannel::ServeUntil(Message last) {
  for (;;) {
    std::vector<uint8_t> bytes;
    MessageReader in;
    Message arrived;
    uint32_t call = 0;
    if (!Receive(&arrived, &call, &bytes, &in)) return false;
    if (arrived == Message::Reply) {
      Violated("a reply with no call waiting");
      return false;
    }
    if (!Answer(arrived, call, in)) return false;
    // Tested after Answer, so the last request has its reply before the loop ends.
    if (arrived == last) return true;
  }
}

}  // namespace npzhost::plugin_process
