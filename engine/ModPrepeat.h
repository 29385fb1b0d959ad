#pragma once
// The "repeta" loop: runs its body until the condition holds, testing before every run.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myrepeat = "repeta", myuntil1 = "pina", myuntil3 = "pana",
                                  myuntil2 = "cand";

// repeat -> "repeta" blanks command blanks ("pina" | "pana") blanks "cand" blanks "(" blanks
//           cond blanks ")" blanks
Parser<Action> prepeat(Parser<Action> pcmd, Parser<Action> pexpr);

// repeatit: runs the body while the condition is 0, testing first.
Action repeatit(Action body, Action condition);

}  // namespace tabla
