#pragma once
// The empty action.

#include "engine/ModEnvironment.h"

namespace tabla {

// nop: yields IntVal 0 and does nothing else.
Action nop();

}  // namespace tabla
