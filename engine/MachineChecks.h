#pragma once
// The invariants of the machine's programs (slot indexes, stack depths, jump targets, resume
// points), asserted where they must hold: checked when TABLA_CHECKS is 1 (the sanitizer build),
// compiled out otherwise.

#include <cstdint>
#include <span>

#include "engine/Instructions.h"

namespace tabla {

#if defined(TABLA_CHECKS) && TABLA_CHECKS
#define TABLA_CHECK(CONDITION) \
  ((CONDITION) ? static_cast<void>(0) : ::tabla::checkFailed(#CONDITION, __FILE__, __LINE__))
#else
#define TABLA_CHECK(CONDITION) static_cast<void>(sizeof(CONDITION))
#endif
// Reports the check that failed, where, and aborts.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

// Checks the invariants of a program that hold for its whole life; `slots` is one more than the
// highest variable slot it may use.
void checkProgram(std::span<const Instr> code, std::uint32_t slots);

}  // namespace tabla
