#pragma once
// The actions of binary operators.

#include "engine/Instructions.h"
#include "engine/ModEnvironment.h"

namespace tabla {

// An operator on two values, and its instruction on inline integers in compiled code.
using ValOp = Val (*)(const Val& x, const Val& y);
struct Operator {
  ValOp apply;
  OpCode code;
};

// The action that runs `left`, then `right`, and yields op of their values. A chain folded to
// the left (a - b - c) runs as one flat loop, so an expression of any length takes no stack.
Action chainAction(const Operator& op, Action left, Action right);

// The integer of an operand, or the evaluation error `message` when it is not an IntVal.
const Integer& intOperand(const Val& v, const char* message);

// The operator of Op, which provides `static Val apply(const Val&, const Val&)` and its
// `static constexpr OpCode code`.
template <class Op>
const Operator& operatorOf() {
  static constexpr Operator op{&Op::apply, Op::code};
  return op;
}

}  // namespace tabla
