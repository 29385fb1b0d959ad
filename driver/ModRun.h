#pragma once
// The run pipeline: parse the program text, run it, render the result line.

#include <functional>
#include <string>
#include <string_view>

#include "engine/ModEnvironment.h"

namespace tabla {

// What a run does with its result line.
enum class ResultLine : unsigned char {
  None,      // renders none, and the run keeps no trace log
  Returned,  // rendered whole into the text returned
  // Written to standard output as it is rendered, a chunk at a time, so that a line of any
  // length takes a chunk of memory; nothing is returned. When memory runs out on the way, the
  // fatal ending writes out what it was handed: a prefix of the line that ends after a whole
  // piece of it (the outcome, or an entry of the log or of the store).
  Written,
};

// Parses the text with the command parser (a syntax error is fatal, with the parse-error
// report) and runs the program on the given path, within the limits; the result line goes
// where `result` says.
std::string runpcommand(std::string_view text, ResultLine result,
                        ExecutionPath path = ExecutionPath::Compiled, RunLimits limits = {});

// Runs the action against an empty environment and store.
std::string runshow(Action action, ResultLine result, ExecutionPath path = ExecutionPath::Compiled,
                    RunLimits limits = {});

// ((OUTCOME,[LOG,...]),fromList [(KEY,VALUE),...])
std::string resultLine(const RunResult& r);

// Runs f on a thread with a stack large enough for deeply nested programs (falling back to
// smaller stacks, and to this thread, when the system refuses), with the nesting guard set to
// that stack.
void runOnLargeStack(const std::function<void()>& f);

}  // namespace tabla
