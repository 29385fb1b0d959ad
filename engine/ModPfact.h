#pragma once
// Factors: the tightest level of expressions.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// factor -> "(" blanks expr ")" blanks | element | variable | number
Parser<Action> pfact(Parser<Action> pexpr);

}  // namespace tabla
