#pragma once
// The counter loop.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myfor = "pentru";

// for -> "pentru" blanks "(" blanks list blanks ";" blanks cond blanks ";" blanks list blanks ")"
//        blanks command blanks
Parser<Action> pfor(Parser<Action> pcmd, Parser<Action> pexpr);

// forul: the initial part once, then while the condition holds the body and the step part.
Action forul(Action init, Action condition, Action step, Action body);

}  // namespace tabla
