/*
 * Carries the operation mode from the search for a plug-in to the exit code. Without a named file
 * it runs the discovery; the file's headers then decide whether this process goes on or the
 * npzhost of the other architecture takes the run and supplies the status. One PageSession serves
 * the operations in their order, so they act on the same object, and each result is printed before
 * the next operation starts. Results and trace go to `out`, warnings and errors to `err`.
 */
#include "tools/npzhost/operations/operations_command.h"

#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/operations/page_session.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/discovery/twin_host.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

const char kPluginMimeType[] = "application/zomtri";

namespace {

// Every place and file looked at, for --trace: what a browser would have registered.
void PrintDiscovery(const Discovery& discovery, bool json, std::ostream& out) {
  for (const std::string& place : discovery.looked) {
    if (json) out << JsonLine({{"looked_in", place}}) << "\n";
    else out << "looked in " << EscapeControls(place) << "\n";
  }
  for (const Candidate& candidate : discovery.candidates) {
    // The chosen candidate is known by its address, so the loop must take references: a copy would
    // never compare equal.
    const bool chosen = &candidate == discovery.Chosen();
    std::string verdict = DescribeCandidate(candidate);
    // A usable file can lose only by comparison with the chosen one, so that part of the verdict
    // is added here.
    if (!chosen && candidate.state == CandidateState::Serves) verdict += ", but an earlier one wins";
    if (json) {
      out << JsonLine({{"candidate", Utf8(candidate.path)},
                       {"arch", ArchName(candidate.arch)},
                       {"found_in", DescribeSources(candidate)},
                       {"verdict", verdict},
                       {"chosen", chosen}})
          << "\n";
    } else {
      const std::string arch = ArchName(candidate.arch);
      out << (chosen ? "plug-in " : "skipped ") << EscapeControls(Utf8(candidate.path))
          << (arch.empty() ? "" : " [" + arch + "]") << ": " << verdict << " (found in " << EscapeControls(DescribeSources(candidate)) << ")\n";
    }
  }
  for (const std::string& note : discovery.notes) {
    if (json) out << JsonLine({{"note", note}}) << "\n";
    else out << "skipped " << EscapeControls(note) << "\n";
  }
}

void PrintResult(const OperationResult& result, const PageOptions& options, std::ostream& out) {
  // JSON carries the trace inside the result's own object, which keeps one line per operation; the
  // text form adds lines after the result.
  if (options.json) {
    WriteResultJson(result, options.trace, out);
    return;
  }
  out << FormatResultLine(result) << "\n";
  if (!options.trace) return;
  ForEachTraceLine(result, [&out](const std::string& line) { out << line << "\n"; });
}

}  // namespace

int RunOperations(const PageOptions& options, std::ostream& out, std::ostream& err) {
  std::wstring path = Wide(options.pluginPath);
  // A named file skips the search, and with it the warning about duplicates.
  if (path.empty()) {
    DiscoveryPlaces places;
    places.folders = PluginFolders(options.pluginsDir);
    const Discovery discovery = DiscoverPlugin(places, kPluginMimeType);
    if (options.trace) PrintDiscovery(discovery, options.json, out);
    const std::string duplicates = DescribeDuplicates(discovery, kPluginMimeType);
    if (!duplicates.empty()) err << "npzhost: warning: " << EscapeControls(duplicates) << "\n";
    if (!discovery.Chosen()) {
      // Only a DLL of the other architecture: its own npzhost runs it.
      const Candidate* other = discovery.OtherArchitecture();
      if (other) {
        // Without a status from the twin, control goes on to the errors below, which also name the
        // file that was skipped.
        if (const std::optional<int> status = RunInTwin(other->arch)) return *status;
      }
      err << "npzhost: no plug-in found for " << kPluginMimeType << " ("
          << discovery.candidates.size()
          << " plug-in files looked at; see --trace, and --plugin PATH to load a file)\n";
      if (other) {
        err << "npzhost: skipped " << EscapeControls(Utf8(other->path)) << ": " << other->note
            << "\n";
      }
      return kExitNoPlugin;
    }
    path = discovery.Chosen()->path;
  }
  const PeCheck headers = CheckPeFile(path);
  // This covers a named file, which no search has looked at. If the twin gives no status,
  // session.Open checks the headers again and reports their reason.
  if (headers.verdict == PeVerdict::OtherArchitecture) {
    if (const std::optional<int> status = RunInTwin(headers.arch)) return *status;
  }
  PageSession session;
  // Set before the first Run, which passes the setting on to JudgeCall.
  session.NameOpenedKeys(options.json || options.trace);
  std::string error;
  const int status = session.Open(path, options.hostname, &error);
  if (status != kExitOk) {
    err << "npzhost: " << EscapeControls(Utf8(path)) << ": " << error << "\n";
    return status;
  }
  bool refused = false;
  for (const Operation& operation : options.operations) {
    const OperationResult result = session.Run(operation);
    // One refusal anywhere is remembered, and the operations after it still run. A refusal
    // followed by a string therefore still ends in kExitOperationRefused when failOnRefusal is
    // set.
    refused = refused || result.kind == ResultKind::Refused;
    PrintResult(result, options, out);
  }
  out.flush();
  return refused && options.failOnRefusal ? kExitOperationRefused : kExitOk;
}

}  // namespace npzhost::cli
