#pragma once
// The additive level: terms joined by "+" and "-".

#include "engine/ModParser.h"
#include "engine/ModPterm.h"

namespace tabla {

// sum -> term { addop term }      addop -> ("+" | "-") blanks
Parser<Action> pexp(Parser<Action> pexpr);
Parser<BinAction> addop();

Action addlt(Action left, Action right);
Action sublt(Action left, Action right);

}  // namespace tabla
