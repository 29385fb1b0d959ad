#pragma once
// The console conventions and the fatal-error ending shared by the engine and the driver.
//
// Standard output is buffered line by line on a terminal and otherwise in blocks of 512 bytes;
// it is flushed before a fatal message and at exit. Standard error is unbuffered. A standard
// stream in non-blocking mode is left so: its reads and writes wait until it is ready.

#include <cstddef>
#include <string>
#include <string_view>

namespace tabla {

// Records the invocation name: argv[0] without everything up to its last "/" or "\".
void setInvocationName(std::string_view argv0);
const std::string& invocationName();

// Flushes standard output, writes "NAME: MESSAGE\n" to standard error and exits with status 1.
[[noreturn]] void fatalError(std::string_view message);

// For in-process harnesses (the fuzz targets), which must survive a fatal error: once a handler
// is set, fatalError flushes standard output and calls it in place of the report and the exit.
// The handler must not return (it throws); if it does, the process aborts. Null restores the
// normal ending.
void setFatalHandler(void (*handler)(std::string_view message));

// Ends the process as a failed allocation does: flushes standard output, writes
// "NAME: out of memory\n" to standard error without allocating and exits with status 1.
[[noreturn]] void outOfMemory();

// Appends text to standard output. A failed write is fatal: "<stdout>: write failed (REASON)".
void writeOut(std::string_view text);
void flushOut();

// Reads one line of standard input without its line feed (a last line without one counts).
// Returns false when no character at all is left. A closed descriptor reads as end of input; any
// other failed read is fatal: "<stdin>: hGetLine: KIND (REASON)".
bool readLine(std::string& line);

// read(2) on a descriptor in either mode: waits while a non-blocking one has nothing yet and
// retries when interrupted. The number of bytes read, 0 at the end, or -1 with errno set.
long readSome(int fd, char* buffer, std::size_t size);

// Waits until fd has something to read, its end included; 0 or the errno of the failed wait.
int waitUntilReadable(int fd);

// The message of a failed operation on a file or stream: "WHAT: KIND (REASON)", with the kind of
// the error ("does not exist", "permission denied", "inappropriate type", ...) and the system's
// description of it.
std::string ioFailure(std::string_view what, int error);

// For in-process harnesses: readLine reads a copy of these bytes, from their start, in place of
// standard input.
void setInputForTesting(std::string_view bytes);

// For in-process harnesses: standard output is appended to `sink` in place of going to
// descriptor 1 (what was buffered goes out first); null restores it.
void setOutputForTesting(std::string* sink);

}  // namespace tabla
