#pragma once
// References to simple variables.

#include <string>
#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// variable -> identifier blanks
Parser<Action> pvariable();

// var: the action that yields the variable's value, or the evaluation error
// "Variabila neinitializata:NAME" when it has none.
Action var(std::string_view name);
[[noreturn]] void undefinedVariable(std::string_view name);  // that evaluation error

}  // namespace tabla
