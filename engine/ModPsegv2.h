#pragma once
// Blocks.

#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view mybegin = "{", myend2 = "}", mysemiend = ";}";

// block -> "{" blanks command { separator command } blanks (";}" | "}") blanks
Parser<Action> psegv(Parser<Action> pcmd);

// separator -> (";" not followed by "}" | ",") blanks
using SeqAction = Action (*)(Action, Action);
Parser<SeqAction> psepsegv();

}  // namespace tabla
