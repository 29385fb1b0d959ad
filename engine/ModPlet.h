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

// What every assignment and read does with its value: store it under the key, then append the
// log entry " KEY=VALUE", then yield it.
Val storeAndLog(EvalIO& io, const Key& key, Val v);

}  // namespace tabla
