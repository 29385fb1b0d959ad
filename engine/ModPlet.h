#pragma once
// The simple assignment.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view mylet = "fie";

// let -> "fie" blanks1 name blanks "=" blanks expr blanks
Parser<Action> plet(Parser<Action> pexpr);

// attrib2: runs the value action, stores the value under the name, logs it, yields it.
Action attrib2(std::string_view name, Action value);

}  // namespace tabla
