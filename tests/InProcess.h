#pragma once
// Runs a program in this process on one execution path, with its standard input given: what the
// binary would write after its banners and the echo of the program (which do not depend on the
// path), the fatal error it would end with, and its result line. The tests and the run fuzz
// target compare the paths through it.

#include <string>
#include <string_view>

#include "driver/ModConsole.h"
#include "driver/ModRun.h"
#include "engine/ModEnvironment.h"

namespace tabla {

// Every execution path, the plain one first: the one the others are checked against.
struct NamedPath {
  ExecutionPath path;
  const char* name;
};
inline constexpr NamedPath kPaths[] = {{ExecutionPath::Plain, "plain"},
                                       {ExecutionPath::Eager, "eager"},
                                       {ExecutionPath::Compiled, "compiled"}};

struct InProcessRun {
  std::string out;      // standard output
  bool fatal = false;   // a fatal error: "tabla: MESSAGE\n" on standard error, exit status 1
  std::string message;  // its message
  std::string result;   // the result line (none after a fatal error)
  bool operator==(const InProcessRun&) const = default;
};

struct InProcessFatal {
  std::string message;
};
[[noreturn]] inline void throwInProcessFatal(std::string_view message) {
  throw InProcessFatal{std::string(message)};
}

// A fatal error ends the run instead of the process: the fatal handler is set for the run and
// cleared after it.
inline InProcessRun runInProcess(std::string_view program, std::string_view input,
                                 ExecutionPath path, RunLimits limits = {}) {
  InProcessRun r;
  setFatalHandler(throwInProcessFatal);
  setInputForTesting(input);
  setOutputForTesting(&r.out);
  try {
    r.result = runpcommand(program, ResultLine::Returned, path, limits);
  } catch (const InProcessFatal& f) {
    r.fatal = true;
    r.message = f.message;
  }
  setOutputForTesting(nullptr);
  setFatalHandler(nullptr);
  return r;
}

}  // namespace tabla
