#pragma once
// Negation and the expression parser.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// negation -> "!" blanks comparison blanks | comparison
Parser<Action> pnot(Parser<Action> pexpr);

// non: 1 when a yields 0, otherwise 0.
Action non(Action a);

// The expression parser: the negation level given itself as the expression parser.
const Parser<Action>& ppnot();

}  // namespace tabla
