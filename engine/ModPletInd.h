#pragma once
// The element assignment.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view myletInd = "fie";

// letind -> "fie" blanks1 name blanks "[" blanks expr blanks "]" blanks "=" blanks expr
Parser<Action> pletInd(Parser<Action> pexpr);

// attrib3: runs the index, then the value, and stores the value under the element key.
Action attrib3(std::string_view name, Action index, Action value);

}  // namespace tabla
