#pragma once
// The run pipeline: parse the program text, run it, render the result line.

#include <functional>
#include <string>
#include <string_view>

#include "engine/ModEnvironment.h"

namespace tabla {

// Parses the text with the command parser (a syntax error is fatal, with the parse-error
// report) and runs the program on the given path, within the limits. Yields the result line
// when `render` is set; otherwise the run keeps no trace log and yields nothing.
std::string runpcommand(std::string_view text, bool render,
                        ExecutionPath path = ExecutionPath::Compiled, RunLimits limits = {});

// Runs the action against an empty environment and store.
std::string runshow(Action action, bool render, ExecutionPath path = ExecutionPath::Compiled,
                    RunLimits limits = {});

// ((OUTCOME,[LOG,...]),fromList [(KEY,VALUE),...])
std::string resultLine(const RunResult& r);

// Runs f on a thread with a stack large enough for deeply nested programs (falling back to
// smaller stacks, and to this thread, when the system refuses), with the nesting guard set to
// that stack.
void runOnLargeStack(const std::function<void()>& f);

}  // namespace tabla
