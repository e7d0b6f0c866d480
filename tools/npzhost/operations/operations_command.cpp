#include "tools/npzhost/operations/operations_command.h"

#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/operations/page_session.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

const char kPluginMimeType[] = "application/zomtri";

namespace {

std::string JoinSources(const Candidate& candidate) {
  std::string text;
  for (const std::string& source : candidate.sources) text += (text.empty() ? "" : "; ") + source;
  return text;
}

// Every file looked at, for --trace: what a browser would have registered.
void PrintDiscovery(const Discovery& discovery, bool json, std::ostream& out) {
  for (const Candidate& candidate : discovery.candidates) {
    const bool chosen = &candidate == discovery.Chosen();
    if (json) {
      out << "{\"candidate\":" << JsonString(Utf8(candidate.path))
          << ",\"found_in\":" << JsonString(JoinSources(candidate))
          << ",\"verdict\":" << JsonString(DescribeCandidate(candidate))
          << ",\"chosen\":" << (chosen ? "true" : "false") << "}\n";
    } else {
      out << (chosen ? "plug-in " : "skipped ") << EscapeControls(Utf8(candidate.path)) << ": "
          << DescribeCandidate(candidate) << " (found in " << EscapeControls(JoinSources(candidate))
          << ")\n";
    }
  }
  for (const std::string& note : discovery.notes) {
    if (json) out << "{\"note\":" << JsonString(note) << "}\n";
    else out << "skipped " << EscapeControls(note) << "\n";
  }
}

void PrintResult(const OperationResult& result, const PageOptions& options, std::ostream& out) {
  if (options.json) {
    out << FormatJsonLine(result, options.trace) << "\n";
    return;
  }
  out << FormatResultLine(result) << "\n";
  if (!options.trace) return;
  for (const std::string& line : FormatTraceLines(result)) out << line << "\n";
}

}  // namespace

int RunOperations(const PageOptions& options, std::ostream& out, std::ostream& err) {
  std::wstring path = Wide(options.pluginPath);
  if (path.empty()) {
    DiscoveryPlaces places;
    places.folders = options.pluginsDir.empty()
                         ? DefaultPluginFolders()
                         : std::vector<std::wstring>{Wide(options.pluginsDir)};
    const Discovery discovery = DiscoverPlugin(places, kPluginMimeType);
    if (options.trace) PrintDiscovery(discovery, options.json, out);
    if (!discovery.Chosen()) {
      err << "npzhost: no plug-in found for " << kPluginMimeType << " ("
          << discovery.candidates.size()
          << " plug-in files looked at; see --trace, and --plugin PATH to load a file)\n";
      return kExitNoPlugin;
    }
    path = discovery.Chosen()->path;
  }
  PageSession session;
  std::string error;
  const int status = session.Open(path, options.hostname, &error);
  if (status != kExitOk) {
    err << "npzhost: " << EscapeControls(Utf8(path)) << ": " << error << "\n";
    return status;
  }
  for (const Operation& operation : options.operations) {
    PrintResult(session.Run(operation), options, out);
  }
  out.flush();
  return kExitOk;
}

}  // namespace npzhost::cli
