#pragma once
// The relational level: sums joined by comparisons.

#include "engine/ModParser.h"
#include "engine/ModPterm.h"

namespace tabla {

// comparison -> sum { relop sum }
// relop -> ("!=" | ">" ["="] | "<" ["="] | "==" | "#") blanks
Parser<Action> prexp(Parser<Action> pexpr);
Parser<BinAction> relop();

Action eqlt(Action left, Action right);
Action nelt(Action left, Action right);
Action ltlt(Action left, Action right);
Action lelt(Action left, Action right);
Action gtlt(Action left, Action right);
Action gelt(Action left, Action right);

}  // namespace tabla
