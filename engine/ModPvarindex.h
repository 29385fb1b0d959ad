#pragma once
// References to vector elements.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// element -> name blanks "[" blanks expr blanks "]" blanks
// The part up to and including the blanks after "[" is matched with backtracking.
Parser<Action> pvarindex(Parser<Action> pexpr);

// varindex: runs the index, then yields the element's value, or the evaluation error
// "Variabila indexata nedefinita (2):NAME" when the element does not exist.
Action varindex(std::string_view name, Action index);

}  // namespace tabla
