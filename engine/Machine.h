#pragma once
// The machine that runs compiled programs (of the instructions of Instructions.h): the runner
// and what it shares with the loop compiler (LoopCompiler.h), which makes the programs.
//
// A loop whose conditions and assignments are expressions of variables, constants and operators
// runs as one flat program: its steps compute on inline integers and its jumps replace the
// calls between the nodes. Every other statement is called as it is. Each compiled assignment
// or condition keeps the node it came from: when one of its steps cannot go on (a value that is
// not an inline integer, an overflow, a zero divisor, an undefined variable), that node runs in
// its place, from the start, which reading variables and constants allows. The program therefore
// does exactly what the nodes do, in the same order. Two statements also take big integers
// without their nodes: a copy `x = y`, and `x = a op b` for +, - and * on variables or constants.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/Instructions.h"
#include "engine/ModEnvironment.h"

namespace tabla {

// The deepest stack of a compiled expression.
inline constexpr std::size_t kStackDepth = 32;

// A whole loop, compiled; it yields 0, as every loop does.
struct LoopProgram final : Node {
  LoopProgram(CodeBuffer code, std::uint32_t slots);
  CodeBuffer code;      // cut to its size
  std::uint32_t slots;  // one more than the highest variable slot the program uses
  Val run(EvalIO& io) override;
};

// Runs a program: a loop to its end (true), or an expression to its result (true, the value in
// `result`; false when a step cannot go on, and the expression's own nodes take over). `slots`
// is one more than the highest variable slot it uses.
bool runProgram(EvalIO& io, std::span<const Instr> code, std::uint32_t slots, std::int64_t& result);

// The listing of a program, one line per instruction: its position, its name, the variable it
// stores into, its operands (variables by name), a branch's condition and target, and an
// expression step's resume point.
std::string listing(std::span<const Instr> code);

}  // namespace tabla
