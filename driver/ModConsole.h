#pragma once
// The console conventions and the fatal-error ending shared by the engine and the driver.
//
// Standard output is buffered line by line on a terminal and otherwise in blocks of 512 bytes;
// it is flushed before a fatal message and at exit. Standard error is unbuffered.

#include <string>
#include <string_view>

namespace tabla {

// Records the invocation name: argv[0] without everything up to its last "/" or "\".
void setInvocationName(std::string_view argv0);
const std::string& invocationName();

// Flushes standard output, writes "NAME: MESSAGE\n" to standard error and exits with status 1.
[[noreturn]] void fatalError(std::string_view message);

// Appends text to standard output. A failed write is fatal: "<stdout>: write failed (REASON)".
void writeOut(std::string_view text);
void flushOut();

// Reads one line of standard input without its line feed (a last line without one counts).
// Returns false when no character at all is left. A closed descriptor reads as end of input.
bool readLine(std::string& line);

}  // namespace tabla
