/*
 * Turns the failures recorded for pages into names and exit statuses. A table holds the facts of
 * each failure kind, while the order of the enum decides which failure counts: a page's deciding
 * failure is picked first, then the run picks among the pages' deciding ones by the same
 * comparison. Only the winner's status is looked up, so the size of an exit status plays no part
 * in the choice.
 */
#include "tools/npzhost/page/browser/page_verdict.h"

#include "tools/npzhost/common/exit_codes.h"

namespace npzhost::page {

namespace {

struct KindFacts {
  FailureKind kind;
  int status;
  const char* name;
  bool keptFromRunning;
};

const KindFacts kKinds[] = {
    {FailureKind::Interrupted, cli::kExitInterrupted, "interrupted", true},
    {FailureKind::BadAddress, cli::kExitUsage, "bad-url", true},
    {FailureKind::PageUnreadable, cli::kExitFailed, "page-unreadable", true},
    {FailureKind::PluginNotLoadable, cli::kExitNotAPlugin, "plugin-not-loadable", true},
    {FailureKind::PluginStartRefused, cli::kExitPluginRefused, "plugin-start-refused", true},
    {FailureKind::Timeout, cli::kExitPageTimeout, "timeout", false},
    {FailureKind::MemoryLimit, cli::kExitPageMemory, "memory-limit", false},
    {FailureKind::PluginHung, cli::kExitPluginHung, "plugin-hang", false},
    {FailureKind::PluginCrashed, cli::kExitPluginCrashed, "plugin-crash", false},
    {FailureKind::UncaughtError, cli::kExitPageError, "uncaught-error", false},
    {FailureKind::Assertion, cli::kExitPageError, "assertion", false},
    {FailureKind::MissingResource, cli::kExitResourceMissing, "missing-resource", false},
    {FailureKind::InstanceRefused, cli::kExitPluginRefused, "instance-refused", false},
    {FailureKind::LeftBehind, cli::kExitLeftBehind, "left-behind", false},
    {FailureKind::Refusal, cli::kExitOperationRefused, "refusal", false},
};

// Rows are matched by kind, not by position, so their order is free except for the first, whose
// facts also answer for a kind without a row.
const KindFacts& FactsOf(FailureKind kind) {
  for (const KindFacts& facts : kKinds) {
    if (facts.kind == kind) return facts;
  }
  return kKinds[0];
}

}  // namespace

int ExitStatusOf(FailureKind kind) { return FactsOf(kind).status; }
const char* KindName(FailureKind kind) { return FactsOf(kind).name; }
bool KeptFromRunning(FailureKind kind) { return FactsOf(kind).keptFromRunning; }

std::string Failure::Place() const {
  if (file.empty()) return std::string();
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

void PageVerdict::Fail(FailureKind kind, const std::string& message, const std::string& file,
                       int line) {
  failures.push_back(Failure{kind, message, file, line});
}

// The strict comparison keeps the earliest of equal kinds: Assertion, Timeout, Timeout gives the
// first Timeout. The pointer leads into `failures`, so use it before the next Fail.
const Failure* PageVerdict::Deciding() const {
  const Failure* first = nullptr;
  for (const Failure& failure : failures) {
    if (!first || failure.kind < first->kind) first = &failure;
  }
  return first;
}

int PageVerdict::Status() const {
  const Failure* deciding = Deciding();
  return deciding ? ExitStatusOf(deciding->kind) : cli::kExitOk;
}

int RunStatus(const std::vector<PageVerdict>& verdicts) {
  const Failure* first = nullptr;
  for (const PageVerdict& verdict : verdicts) {
    const Failure* deciding = verdict.Deciding();
    // A page that passed gives null and is skipped. MissingResource (11) on one page and
    // PluginCrashed (12) on the next give 12, as PluginCrashed stands earlier in the enum.
    if (deciding && (!first || deciding->kind < first->kind)) first = deciding;
  }
  return first ? ExitStatusOf(first->kind) : cli::kExitOk;
}

}  // namespace npzhost::page
