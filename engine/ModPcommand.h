#pragma once
// The command parser: every statement of the language, as ordered alternatives.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// command -> dowhile | for | repeat | if | text | let | letind | while | block | print | read
Parser<Action> pcommandalt(Parser<Action> pcmd, Parser<Action> pexpr);

// The command parser itself: pcommandalt given itself and the expression parser.
const Parser<Action>& ppcommand();

}  // namespace tabla
