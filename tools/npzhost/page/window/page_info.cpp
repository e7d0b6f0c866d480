/*
 * Gathers what the browser, the location and the encoding know into one JSON object, which the
 * window's runtime gets as it starts. Values come from the run's options, with defaults filled in
 * for the user agent, and from the browser's list of plug-ins. Keys for optional timings are left
 * out when their option is negative.
 */
#include "tools/npzhost/page/window/page_info.h"

#include <nlohmann/json.hpp>

#include "tools/npzhost/page/browser/browser_identity.h"

namespace npzhost::page {

const char kRuntimeFile[] = "(page runtime)";

std::string PageInfoJson(const Browser& browser, const std::string& fileName,
                         const PageLocation& location, const PageEncoding& encoding) {
  const PageRunOptions& options = browser.Options();
  nlohmann::json info;
  info["runtimeFile"] = kRuntimeFile;
  info["fileName"] = fileName;
  info["location"] = {{"href", location.href},         {"protocol", location.protocol},
                      {"host", location.host},         {"hostname", location.hostname},
                      {"port", location.port},         {"pathname", location.pathname},
                      {"search", location.search},     {"hash", location.hash},
                      {"origin", location.origin}};
  // Made an array before the loop, so that a browser with no plug-ins gives [] and not a missing
  // key.
  info["plugins"] = nlohmann::json::array();
  for (const NavigatorPlugin& plugin : browser.Plugins().navigator) {
    nlohmann::json types = nlohmann::json::array();
    for (const NavigatorMimeType& type : plugin.mimeTypes) {
      types.push_back({{"type", type.type}, {"description", type.description},
                       {"suffixes", type.suffixes}});
    }
    info["plugins"].push_back({{"name", plugin.name}, {"description", plugin.description},
                               {"filename", plugin.filename}, {"version", plugin.version},
                               {"mimeTypes", types}});
  }
  info["servedTypes"] = browser.Plugins().servedTypes;
  info["pluginMissingWhy"] = browser.Plugins().missingWhy;
  info["pluginState"] = {{"state", browser.PluginState().state}, {"why", browser.PluginState().why}};
  // Zero is a real value here and only a negative one means unset: 0.5 seconds is written as 500,
  // 0 as 0, and -1 leaves the key out.
  if (options.activateAfterSeconds >= 0) info["activateAfterMs"] = options.activateAfterSeconds * 1000;
  info["viewport"] = {{"width", options.viewportWidth}, {"height", options.viewportHeight}};
  info["encoding"] = {{"name", encoding.name}, {"why", encoding.why}};
  // One flag decides both oscpu and the default user agent, so the two agree unless the options
  // name a user agent.
  const bool sixtyFourBit = browser.Plugins().browser == cli::PeArch::kX64;
  info["oscpu"] = BrowserCpu(sixtyFourBit);
  info["userAgent"] = options.userAgent.empty() ? DefaultUserAgent(sixtyFourBit) : options.userAgent;
  if (options.runForSeconds >= 0) info["runForMs"] = options.runForSeconds * 1000;
  // A prompt without an answer is null, which keeps it apart from an answer that is the empty
  // string.
  info["answers"] = {{"confirm", options.confirmAnswer},
                     {"prompt", options.promptAnswered ? nlohmann::json(options.promptAnswer)
                                                       : nlohmann::json()}};
  // Bytes that are not valid UTF-8 become U+FFFD; the library's default would throw on them.
  return info.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace npzhost::page
