#pragma once
// The loop with its condition before the body.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myWhile1 = "cat ", myWhile2 = "timp";

// while -> "cat " "timp" blanks "(" blanks cond blanks ")" blanks command blanks
Parser<Action> pwhile(Parser<Action> pcmd, Parser<Action> pexpr);

// while: tests the condition before every run of the body; yields IntVal 0.
Action while_(Action condition, Action body);

// The loop that every loop of the language is: the body while the condition holds (or, with
// `untilTrue`, until it holds), testing before every pass; `message` is the evaluation error
// for a condition that is no integer.
Action loopAction(Action condition, Action body, bool untilTrue, const char* message);

}  // namespace tabla
