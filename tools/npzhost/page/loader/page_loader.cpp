#include "tools/npzhost/page/loader/page_loader.h"

#include "tools/npzhost/page/loader/page_file.h"

namespace npzhost::page {

std::string ShownReference(const std::string& reference, const std::string& url) {
  return reference == url || url.rfind("file:", 0) == 0 ? reference : reference + " (" + url + ")";
}

bool PageLoader::ReadPage(const std::wstring& path, std::string* bytes, std::string* why) const {
  return ReadPageFile(path, bytes, why);
}

Resource PageLoader::Load(const std::string& kind, const std::string& reference,
                          const PageResources& document) const {
  const Resource resource = document.Read(reference);
  const std::string shown = kind + " " + ShownReference(reference, resource.url);
  if (resource.found) {
    report_.Note("resource", shown + " from " + resource.from);
  } else {
    report_.Print("warning", shown + " not loaded: " + resource.from);
  }
  return resource;
}

}  // namespace npzhost::page
