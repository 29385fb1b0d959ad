/*
 * Parses sums and differences. Each operator token yields a function that joins two actions, and
 * chainl1 folds the terms with it from the left, so 7 - 2 - 1 is (7 - 2) - 1 = 4.
 */
#include "engine/ModPexpr3.h"

#include "engine/Chainl.h"
#include "engine/Operators.h"

namespace tabla {

namespace {
struct Add {
  static constexpr OpCode code = OpCode::Add;
  static Val apply(const Val& x, const Val& y) {
    // Binding the left operand first fixes the order of the two checks; within a single sum the
    // order of the calls would be unspecified.
    const Integer& i = intOperand(x, "type error in +");
    return IntVal(i + intOperand(y, "type error in +"));
  }
};
struct Sub {
  static constexpr OpCode code = OpCode::Sub;
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, "type error in -");
    return IntVal(i - intOperand(y, "type error in -"));
  }
};

template <BinAction action>
auto op(unsigned char token) {
  return build(seq(tok(token), pblanks()), [](auto&&...) { return action; });
}
}  // namespace

Action addlt(Action left, Action right) {
  return chainAction(operatorOf<Add>(), left, right);
}
Action sublt(Action left, Action right) {
  return chainAction(operatorOf<Sub>(), left, right);
}

Parser<BinAction> addop() {
  return orElse(op<addlt>('+'), op<sublt>('-'));
}

Parser<Action> pexp(Parser<Action> pexpr) {
  return chainl1(pterm(pexpr), addop());
}

}  // namespace tabla
