#pragma once
// The "executa" loop: its condition is written after the body and tested before every run.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view mydo = "executa", mydowhile1 = "atat", mydowhile2 = "cat";

// dowhile -> "executa" blanks command blanks "atat" blanks "cat" blanks "(" blanks cond blanks
//            ")" blanks
Parser<Action> pdowhile(Parser<Action> pcmd, Parser<Action> pexpr);

// dowhile: runs the body while the condition is not 0, testing first.
Action dowhile(Action body, Action condition);

}  // namespace tabla
