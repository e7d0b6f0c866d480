// npzhost's exit status, one list for every command: 0 when it ran (a refusal
// is a result, not a failure, unless --fail-on-refusal asks for 6), otherwise
// what stopped it.
#pragma once

namespace npzhost::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;          // sites: the registry refused; doctor: a problem found
constexpr int kExitUsage = 2;           // unknown operation or option, missing argument
constexpr int kExitNoPlugin = 3;        // no plug-in file serves the MIME type
constexpr int kExitNotAPlugin = 4;      // the file is missing, no DLL this npzhost loads, lacks exports
constexpr int kExitPluginRefused = 5;   // NP_GetEntryPoints, NP_Initialize or NPP_New refused
constexpr int kExitOperationRefused = 6;  // --fail-on-refusal: an operation was refused
// npzhost page
constexpr int kExitPageError = 7;    // an uncaught error, a syntax error, a script file missing
constexpr int kExitPageTimeout = 8;  // the page was still running at --timeout
constexpr int kExitLeftBehind = 9;   // at unload the plug-in had left something behind
constexpr int kExitPageMemory = 10;  // the page's script heap reached --memory-limit
constexpr int kExitResourceMissing = 11;  // a script or style sheet the page names was not read
constexpr int kExitPluginCrashed = 12;  // the plug-in's process crashed (the page went on)
constexpr int kExitPluginHung = 13;     // the plug-in's process did not answer and was ended
// As a shell reports a command ended by SIGINT and SIGTERM, which is how
// Ctrl-C and a termination reach a program under Wine.
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

}  // namespace npzhost::cli
