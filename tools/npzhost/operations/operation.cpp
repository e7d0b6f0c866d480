/*
 * Translates between the words of the command line, the kinds of operation and the names looked up
 * on the plug-in's object. A parsed word becomes a kind, with a text for an assignment, and the
 * kind later selects both the printed name and the script name. The last function reads recorded
 * host calls instead and looks for a read of the host name.
 */
#include "tools/npzhost/operations/operation.h"

namespace npzhost::cli {

bool ParseOperation(const std::string& word, Operation* operation) {
  static const struct {
    const char* word;
    OperationKind kind;
  } kWords[] = {{"ciraw", OperationKind::Ciraw},
                {"ciraw2", OperationKind::Ciraw2},
                {"getHardVersion", OperationKind::GetHardVersion},
                {"timestamp", OperationKind::ReadTimestamp},
                {"call", OperationKind::Call}};
  for (const auto& entry : kWords) {
    if (word == entry.word) {
      *operation = {entry.kind, std::string()};
      return true;
    }
  }
  // "timestamp=abc" gives the argument "abc", and a bare "timestamp=" is still a write, of an
  // empty text. A word shorter than the prefix compares as different.
  static const std::string kWrite = "timestamp=";
  if (word.compare(0, kWrite.size(), kWrite) == 0) {
    *operation = {OperationKind::WriteTimestamp, word.substr(kWrite.size())};
    return true;
  }
  // `*operation` is left untouched for an unknown word.
  return false;
}

const char* OperationName(OperationKind kind) {
  switch (kind) {
    case OperationKind::Ciraw: return "ciraw";
    case OperationKind::Ciraw2: return "ciraw2";
    case OperationKind::GetHardVersion: return "getHardVersion";
    case OperationKind::ReadTimestamp: return "timestamp";
    case OperationKind::WriteTimestamp: return "timestamp=";
    case OperationKind::Call: return "call";
  }
  return "?";
}

bool IsMethod(OperationKind kind) {
  return kind == OperationKind::Ciraw || kind == OperationKind::Ciraw2 ||
         kind == OperationKind::GetHardVersion;
}

const char* ScriptName(OperationKind kind) {
  switch (kind) {
    case OperationKind::ReadTimestamp:
    // Reading and writing reach the same property; the kind decides between getProperty and
    // setProperty.
    case OperationKind::WriteTimestamp: return "timestamp";
    case OperationKind::Call: return "";
    default: return OperationName(kind);
  }
}

bool AsksForHostname(const std::vector<HostCall>& calls) {
  for (const HostCall& call : calls) {
    if (call.function == HostFunction::GetProperty && call.text == "hostname") return true;
  }
  return false;
}

}  // namespace npzhost::cli
