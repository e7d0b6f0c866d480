// What of an HTML page matters to the plug-in, in document order: the
// elements that embed it and the scripts that drive it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace npzhost::page {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The value of the attribute `name` (lower case), or null.
const std::string* FindAttribute(const Attributes& attributes, const std::string& name);

// An <embed> or <object> of the plug-in's type.
struct PluginElement {
  std::string tag;        // "embed" or "object", lower case
  Attributes attributes;  // names in lower case, values decoded, in source order
  Attributes params;      // an <object>'s <param name value> children
  int line = 0;
};

// A <script> of JavaScript: inline text, or the file its src names.
struct PageScript {
  bool external = false;
  std::string src;
  std::string text;
  int line = 0;  // of the first character of the inline text
};

struct PageDocument {
  std::vector<PluginElement> elements;
  std::vector<PageScript> scripts;
};

// Tokenizes `html` (UTF-8) by the HTML standard's rules for tags, attribute
// values, character references and script data, keeping only the elements
// above. `mimeType` selects the embedding elements.
PageDocument ParsePage(const std::string& html, const std::string& mimeType);

}  // namespace npzhost::page
