#pragma once
// Comma lists of commands.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// list -> command { "," blanks command } blanks
Parser<Action> psegvfor(Parser<Action> pcmd);

// comma -> "," blanks
using SeqAction = Action (*)(Action, Action);
Parser<SeqAction> pcommasegv();

}  // namespace tabla
