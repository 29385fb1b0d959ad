#pragma once
// References to simple variables.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// variable -> identifier blanks
Parser<Action> pvariable();

// var: the action that yields the variable's value, or the evaluation error
// "Variabila neinitializata:NAME" when it has none.
Action var(std::string_view name);

// That evaluation error.
[[noreturn]] void undefinedVariable(std::string_view name);

// Whether the action is a simple variable that is its own base; its operand in `out`.
struct SlotOperand;
bool plainVariable(Action a, SlotOperand& out);

}  // namespace tabla
