#pragma once
// Writes random programs of the whole language from a seed, with their standard input, for
// running them on every execution path and comparing what each one does.
//
// A program is a block: first assignments that give its variables and the elements it reads a
// value, then statements of every kind nested in one another, conditions and expressions of every
// level. Every loop ends by construction: each one has a counter of its own that nothing else
// assigns, stepped up or down (or multiplied, or divided) towards a limit it reaches in a known
// number of passes, and the nested loops' passes stay within a few hundred. The values cross the
// 64-bit range in both directions (counters near its ends, accumulators, products, element
// indexes); plain names alias elements (`w12`, `w[12]` and `w1[2]`). Some programs stop on an
// evaluation error (an uninitialised variable, a missing element) or a fatal one (a zero divisor,
// a line of input that is refused, the end of input), at the top or inside a loop on its first,
// second or a later pass. A product of two operands that are not constants is stored reduced
// modulo a constant, so that no value outgrows a few thousand digits.

#include <cstdint>
#include <string>

namespace tabla {

struct GeneratedProgram {
  std::string program;  // the bytes of the program file
  std::string input;    // standard input
};

// The same seed gives the same program on every machine.
GeneratedProgram generateProgram(std::uint64_t seed);

}  // namespace tabla
