// A crash in a test program ends it at once with a failure: no debugger is
// started and no dialog waits for somebody to close it.
#pragma once

namespace npztest {

// The exit code of a program that crashed.
constexpr unsigned kCrashExitCode = 0xDEAD;

// To be called first thing in main. A crash then prints the exception, where
// it happened and the test that was running, and ends the process.
void EndProgramOnCrash();

}  // namespace npztest
