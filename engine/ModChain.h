#pragma once
// The action of a chain of binary operators.

#include "engine/ModEnvironment.h"

namespace tabla {

// An operator on two values.
using ValOp = Val (*)(const Val& x, const Val& y);

// The action that runs `left`, then `right`, and yields op of their values. A chain folded to
// the left (a - b - c) runs as one flat loop, so an expression of any length takes no stack.
Action chainAction(ValOp op, Action left, Action right);

// The integer of an operand, or the evaluation error `message` when it is not an IntVal.
const Integer& intOperand(const Val& v, const char* message);

}  // namespace tabla
