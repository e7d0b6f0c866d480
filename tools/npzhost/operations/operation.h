// The operations page script can perform on the plug-in's object, as named
// on npzhost's command line, and what each gave.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "host/platform_probe.h"
#include "tools/npzhost/operations/walk_record.h"

namespace npzhost::cli {

enum class OperationKind { Ciraw, Ciraw2, GetHardVersion, ReadTimestamp, WriteTimestamp, Call };

struct Operation {
  OperationKind kind;
  std::string argument;  // the text of timestamp=TEXT
};

// "ciraw", "timestamp", "timestamp=abc", "call" ...; false for any other word.
bool ParseOperation(const std::string& word, Operation* operation);
// The word as it is written on the command line, without the argument.
const char* OperationName(OperationKind kind);
bool IsMethod(OperationKind kind);
// The script name the operation reaches: "ciraw", "timestamp", "" for call.
const char* ScriptName(OperationKind kind);

// What page script sees: a string, void, the assignment taken, a refusal
// (the call answered false), or a value of another type.
enum class ResultKind { String, Void, Accepted, Refused, Other };

// Why a method was refused, as far as the trace tells.
enum class Refusal {
  None,
  NotOnAllowList,      // the walk found no entry
  NoCompanionControl,  // the object could not make its control: nothing else was tried
  BeforeAllowList,     // refused before any registry open: the plug-in ran out of memory
};

// Whether the calls include the plug-in's read of location.hostname.
bool AsksForHostname(const std::vector<HostCall>& calls);

struct OperationResult {
  Operation operation;
  std::string hostname;  // of the page the operation ran on
  ResultKind kind = ResultKind::Refused;
  std::string text;      // bytes of a string result, or the description of another value
  Refusal refusal = Refusal::None;
  std::optional<HRESULT> controlResult;  // CoCreateInstance's answer, for a refused method
  // The string the page handed the plug-in for location.hostname; empty when
  // the plug-in did not ask or the page answered no string.
  std::optional<std::string> hostnameRead;
  std::string why;       // the reason behind a method's answer
  bool underWow64 = false;  // the opens came from a 32-bit process on 64-bit Windows
  std::string openedKey;    // the key the successful open reached, as the registry names it
  WalkRecord opens;                 // the allow-list walk the plug-in made
  std::vector<HostCall> calls;      // the host calls it made
};

}  // namespace npzhost::cli
