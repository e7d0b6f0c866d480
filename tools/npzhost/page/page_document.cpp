/*
 * Scans HTML once, from one '<' to the next, and keeps the plug-in elements and JavaScript scripts
 * it meets. ParsePage makes a Tokenizer for a single Run, which reads a tag's name, then its
 * attributes, and hands both to Element, where it is decided what goes into the result. The
 * reading methods share one cursor and one line count, so each must leave the cursor just behind
 * what it consumed. Script text in particular can be read only once the start tag's '>' has been
 * passed.
 */
#include "tools/npzhost/page/page_document.h"

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/page/character_references.h"

namespace npzhost::page {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Elements whose content is text up to their own end tag: a tag inside them
// is no tag.
bool IsTextOnly(const std::string& tag) {
  for (const char* name : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                           "noframes", "noscript"}) {
    if (tag == name) return true;
  }
  return false;
}

// A missing or empty type means JavaScript. Otherwise the whole value is compared, parameters
// included, so "module" or "text/javascript; charset=utf-8" is no match.
bool IsScriptType(const std::string* type) {
  if (!type || type->empty()) return true;
  const std::string lower = cli::AsciiLower(*type);
  for (const char* name : {"text/javascript", "application/javascript", "text/ecmascript",
                           "application/ecmascript", "application/x-javascript"}) {
    if (lower == name) return true;
  }
  return false;
}

// The MIME type of a type attribute, without blanks or parameters.
std::string EssenceOf(const std::string& type) {
  // Without a ';' find gives npos and substr takes the whole text. For " Application/X-Foo ; v=1"
  // the steps leave "application/x-foo".
  std::string essence = type.substr(0, type.find(';'));
  while (!essence.empty() && IsSpace(essence.back())) essence.pop_back();
  size_t start = 0;
  while (start < essence.size() && IsSpace(essence[start])) ++start;
  return cli::AsciiLower(essence.substr(start));
}

struct StartTag {
  std::string name;
  Attributes attributes;
};

// Holds the page by reference, so the caller's string must outlive it. Code that moves at_ without
// Advance must know that it passes no newline, or count it itself; otherwise later line numbers
// come out too low.
class Tokenizer {
 public:
  Tokenizer(const std::string& html, const std::string& mimeType)
      : html_(html), mimeType_(cli::AsciiLower(mimeType)) {}

  PageDocument Run() {
    // When no '<' is left, find returns npos, which Advance turns into the end of the text, and
    // the loop ends. The comment test must precede the general '!' case, since a comment may
    // contain '>'.
    while (Advance(html_.find('<', at_))) {
      if (html_.compare(at_, 4, "<!--") == 0) {
        const size_t end = html_.find("-->", at_ + 4);
        Advance(end == std::string::npos ? html_.size() : end + 3);
      } else if (html_.compare(at_, 2, "</") == 0 && at_ + 2 < html_.size() &&
                 IsAlpha(html_[at_ + 2])) {
        at_ += 2;
        EndTag(TagName());
        SkipPast('>');
      } else if (at_ + 1 < html_.size() && IsAlpha(html_[at_ + 1])) {
        // Taken before the tag is read, so that a tag spread over several lines is reported where
        // it opens.
        const int line = line_;
        ++at_;
        StartTag tag;
        tag.name = TagName();
        ReadAttributes(&tag.attributes);
        Element(tag, line);
      } else if (at_ + 1 < html_.size() && (html_[at_ + 1] == '!' || html_[at_ + 1] == '?' ||
                                           html_[at_ + 1] == '/')) {
        SkipPast('>');  // doctype, processing instruction, bogus comment
      } else {
        // A '<' before anything else, as in "a < b", is plain text; stepping over it keeps the
        // next find from stopping at the same place.
        Advance(at_ + 1);
      }
    }
    // Moves the result out, so Run serves once per Tokenizer.
    return std::move(document_);
  }

 private:
  // Moves to `to`, counting lines; false at the end of the text.
  bool Advance(size_t to) {
    if (to == std::string::npos || to > html_.size()) to = html_.size();
    for (size_t i = at_; i < to; ++i) line_ += html_[i] == '\n';
    at_ = to;
    return at_ < html_.size();
  }

  void SkipPast(char c) {
    const size_t end = html_.find(c, at_);
    Advance(end == std::string::npos ? html_.size() : end + 1);
  }

  std::string TagName() {
    std::string name;
    // A newline is a space and ends the name, which is why at_ can be moved here without counting
    // lines.
    while (at_ < html_.size() && !IsSpace(html_[at_]) && html_[at_] != '/' && html_[at_] != '>') {
      name += html_[at_++];
    }
    return cli::AsciiLower(name);
  }

  void ReadAttributes(Attributes* attributes) {
    for (;;) {
      while (at_ < html_.size() && (IsSpace(html_[at_]) || html_[at_] == '/')) Advance(at_ + 1);
      if (at_ >= html_.size()) return;
      if (html_[at_] == '>') {
        ++at_;
        return;
      }
      // Taking one character unconditionally guarantees progress on each turn of the loop.
      std::string name(1, html_[at_++]);  // a leading '=' belongs to the name
      while (at_ < html_.size() && !IsSpace(html_[at_]) && html_[at_] != '/' &&
             html_[at_] != '>' && html_[at_] != '=') {
        name += html_[at_++];
      }
      while (at_ < html_.size() && IsSpace(html_[at_])) Advance(at_ + 1);
      // Stays empty for an attribute without '=', such as "hidden"; FindAttribute still finds it.
      std::string value;
      if (at_ < html_.size() && html_[at_] == '=') {
        ++at_;
        while (at_ < html_.size() && IsSpace(html_[at_])) Advance(at_ + 1);
        value = AttributeValue();
      }
      name = cli::AsciiLower(name);
      bool duplicate = false;  // the first of two same-named attributes counts
      for (const auto& attribute : *attributes) duplicate |= attribute.first == name;
      if (!duplicate) attributes->emplace_back(name, value);
    }
  }

  std::string AttributeValue() {
    std::string value;
    if (at_ >= html_.size()) return value;
    const char quote = html_[at_];
    const bool quoted = quote == '"' || quote == '\'';
    if (quoted) ++at_;
    while (at_ < html_.size()) {
      const char c = html_[at_];
      // An unquoted value ends only at a space or '>', not at '/', so src=a/b.js is read whole.
      if (quoted ? c == quote : (IsSpace(c) || c == '>')) break;
      if (c == '&') {
        // Zero means that no reference starts here, and the '&' is then copied like any other
        // character.
        const size_t used = DecodeCharacterReference(html_, at_, &value);
        if (used) {
          at_ += used;
          continue;
        }
      }
      if (c == '\n') ++line_;
      value += c;
      ++at_;
    }
    // Steps over the closing quote, which is absent when the text ended inside the value.
    if (quoted && at_ < html_.size()) ++at_;
    return value;
  }

  // Text up to the element's end tag: "</name" then a blank, '/' or '>'.
  std::string TextUntilEndTag(const std::string& name) {
    const size_t start = at_;
    // Looks at each "</" in turn. For "title" and the text "a</titles>b</title>", the first one is
    // at 1 and `after` is 8, an 's', so the search goes on to the second.
    for (size_t at = at_;; ++at) {
      at = html_.find("</", at);
      if (at == std::string::npos) {
        // Without an end tag the rest of the page is the element's content.
        Advance(html_.size());
        return html_.substr(start);
      }
      const size_t after = at + 2 + name.size();
      if (cli::AsciiLower(html_.substr(at + 2, name.size())) == name &&
          (after >= html_.size() || IsSpace(html_[after]) || html_[after] == '/' ||
           html_[after] == '>')) {
        std::string text = html_.substr(start, at - start);
        // Advancing over the text first counts its lines; SkipPast then leaves the cursor behind
        // the end tag.
        Advance(at);
        SkipPast('>');
        return text;
      }
    }
  }

  void Element(const StartTag& tag, int line) {
    if (tag.name == "script") {
      PageScript script;
      const std::string* src = FindAttribute(tag.attributes, "src");
      script.external = src != nullptr;
      if (src) script.src = *src;
      // Must be set before TextUntilEndTag, which moves line_ to the end of the script. An
      // external script gets the line of its tag instead.
      script.line = line_;
      script.text = TextUntilEndTag("script");
      if (src) script.line = line;
      // The text has been consumed by now whatever the type, so markup inside a template script is
      // not taken for elements.
      if (IsScriptType(FindAttribute(tag.attributes, "type"))) document_.scripts.push_back(script);
      return;
    }
    if (IsTextOnly(tag.name)) {
      TextUntilEndTag(tag.name);
      return;
    }
    const std::string* type = FindAttribute(tag.attributes, "type");
    // An <object> or <embed> without a type attribute is passed over, even if its other attributes
    // point to the plug-in.
    if ((tag.name == "embed" || tag.name == "object") && type && EssenceOf(*type) == mimeType_) {
      document_.elements.push_back(PluginElement{tag.name, tag.attributes, {}, line});
      // The size after the push is the index plus one, leaving 0 for "none": the first element
      // gives 1, and its params go to elements[0]. An index stays good when a later push_back
      // moves the vector's storage; a pointer would not.
      if (tag.name == "object") openObject_ = document_.elements.size();
      return;
    }
    if (tag.name == "param" && openObject_) {
      const std::string* name = FindAttribute(tag.attributes, "name");
      const std::string* value = FindAttribute(tag.attributes, "value");
      // A param without a name is dropped, one without a value gets an empty string.
      if (name) document_.elements[openObject_ - 1].params.emplace_back(*name, value ? *value : "");
    }
  }

  void EndTag(const std::string& name) {
    if (name == "object") openObject_ = 0;
  }

  const std::string& html_;
  const std::string mimeType_;
  size_t at_ = 0;
  int line_ = 1;
  size_t openObject_ = 0;  // 1 + index of the <object> whose <param>s come next
  PageDocument document_;
};

}  // namespace

// The pointer leads into `attributes` and lasts only while that vector is unchanged. An attribute
// without a value gives a pointer to an empty string, which is distinct from null.
const std::string* FindAttribute(const Attributes& attributes, const std::string& name) {
  for (const auto& attribute : attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

PageDocument ParsePage(const std::string& html, const std::string& mimeType) {
  return Tokenizer(html, mimeType).Run();
}

}  // namespace npzhost::page
