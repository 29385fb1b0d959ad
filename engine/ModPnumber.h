#pragma once
// Number literals.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// number -> digit { digit } blanks
// Yields the action that yields the literal's IntVal.
Parser<Action> pnumber();

// The action that yields v.
Action constant(Val v);

}  // namespace tabla
