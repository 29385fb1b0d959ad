#pragma once
// The multiplicative level: factors joined by "*", "/" and "%".

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

using BinAction = Action (*)(Action left, Action right);

// term -> factor { mulop factor }      mulop -> "*" | "/" | "%"   (no blanks after them)
Parser<Action> pterm(Parser<Action> pexpr);
Parser<BinAction> mulop();

Action mullt(Action left, Action right);
Action divlt(Action left, Action right);  // floor quotient; "divide by zero" is fatal
Action modlt(Action left, Action right);  // floor remainder; "divide by zero" is fatal

}  // namespace tabla
