#include "host/plugin_process/plugin_channel.h"

namespace npzhost::plugin_process {

namespace {
// Far beyond any message of these calls; a longer length is a broken pipe.
constexpr uint32_t kLongestFrame = 1u << 30;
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

bool PluginChannel::Send(Message kind, const MessageWriter& body) {
  if (broken_) return false;
  frame_.Clear();
  frame_.U32(0);
  frame_.U8(static_cast<uint8_t>(kind));
  if (writePrefix) writePrefix(frame_);
  const std::vector<uint8_t>& data = body.Data();
  frame_.Raw(data.data(), data.size());
  std::vector<uint8_t>& bytes = frame_.Data();
  const uint32_t length = static_cast<uint32_t>(bytes.size() - sizeof(uint32_t));
  for (size_t i = 0; i < sizeof length; ++i) bytes[i] = static_cast<uint8_t>(length >> (8 * i));
  if (!pipe_.Write(bytes.data(), bytes.size())) broken_ = true;
  return !broken_;
}

bool PluginChannel::Receive(Message* kind, std::vector<uint8_t>* bytes, MessageReader* reader) {
  if (broken_) return false;
  uint32_t length = 0;
  if (!pipe_.Read(&length, sizeof length) || length == 0 || length > kLongestFrame) {
    broken_ = true;
    return false;
  }
  bytes->resize(length);
  if (!pipe_.Read(bytes->data(), length) || (*bytes)[0] >= static_cast<uint8_t>(Message::Count)) {
    broken_ = true;
    return false;
  }
  *kind = static_cast<Message>((*bytes)[0]);
  *reader = MessageReader(bytes->data() + 1, length - 1);
  if (readPrefix) readPrefix(*reader);
  if (!reader->Ok()) broken_ = true;
  return !broken_;
}

bool PluginChannel::Answer(Message kind, MessageReader& in) {
  if (IsNotice(kind)) {
    server_.Serve(kind, in, nullptr);
    return !broken_;
  }
  MessageWriter reply;
  server_.Serve(kind, in, &reply);
  return Send(Message::Reply, reply);
}

bool PluginChannel::Call(Message kind, const MessageWriter& request,
                         std::vector<uint8_t>* replyBytes, MessageReader* reply,
                         NPIdentifier about) {
  if (!Send(kind, request)) return false;
  waiting_.push_back({kind, about});
  struct Done {
    std::vector<Waiting>& waiting;
    ~Done() { waiting.pop_back(); }
  } done{waiting_};
  for (;;) {
    Message arrived;
    if (!Receive(&arrived, replyBytes, reply)) return false;
    if (arrived == Message::Reply) return true;
    // The other side asks something first: its request, answered on this
    // stack, may itself call back and wait in turn.
    std::vector<uint8_t> nested;
    nested.swap(*replyBytes);
    MessageReader in = *reply;
    if (!Answer(arrived, in)) return false;
  }
}

bool PluginChannel::Notify(Message kind, const MessageWriter& notice) {
  return Send(kind, notice);
}

bool PluginChannel::ServeUntil(Message last) {
  for (;;) {
    std::vector<uint8_t> bytes;
    MessageReader in;
    Message arrived;
    if (!Receive(&arrived, &bytes, &in)) return false;
    if (arrived == Message::Reply) {
      broken_ = true;  // a reply with no request waiting: the sides disagree
      return false;
    }
    if (!Answer(arrived, in)) return false;
    if (arrived == last) return true;
  }
}

}  // namespace npzhost::plugin_process
