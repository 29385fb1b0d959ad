#pragma once
// The print statement.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myprint = "scrie";

// print -> "scrie" blanks expr
Parser<Action> pprinter(Parser<Action> pexpr);

// printe: writes the display of a's value and a line end; yields the value.
Action printe(Action a);

}  // namespace tabla
