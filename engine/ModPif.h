#pragma once
// The conditional statement.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myif = "daca", mythen = "atunci", myelse = "altfel";

// if -> "daca" blanks "(" blanks cond blanks ")" blanks "atunci" blanks command blanks
//       [ "altfel" blanks command ]
// "daca" is matched without backtracking; the else part as a whole with backtracking.
Parser<Action> pif(Parser<Action> pcmd, Parser<Action> pexpr);

// cond: runs the condition, then the then action when it is not 0, else the else action.
Action cond(Action condition, Action then, Action otherwise);

}  // namespace tabla
