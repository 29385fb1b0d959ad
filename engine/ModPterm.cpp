/*
 * Parses factors joined by multiplicative operators and folds them into a chain of integer
 * operations. Each operator struct pairs an opcode with an apply function; operatorOf turns it
 * into the operator that chainAction adds to the chain. Operand types are checked when the
 * operator is applied, not while parsing.
 */
#include "engine/ModPterm.h"

#include "driver/ModConsole.h"
#include "engine/Chainl.h"
#include "engine/ModPfact.h"
#include "engine/Operators.h"

namespace tabla {

namespace {
constexpr const char* kTypeError = "type error in division / modulo";

// The type check has to come first, since the zero test reads the operand as an integer.
const Integer& divisor(const Val& y) {
  const Integer& j = intOperand(y, kTypeError);
  if (j.isZero()) fatalError("divide by zero");
  return j;
}

struct Mul {
  static constexpr OpCode code = OpCode::Mul;
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, kTypeError);
    return IntVal(i * intOperand(y, kTypeError));
  }
};
struct Div {
  static constexpr OpCode code = OpCode::Div;
  static Val apply(const Val& x, const Val& y) {
    // Checked before the divisor, so a left operand of the wrong type is reported even when the
    // right one is zero.
    const Integer& i = intOperand(x, kTypeError);
    // Rounds down, not toward zero: -7 / 2 gives -4, and the matching remainder is 1.
    return IntVal(Integer::floorDiv(i, divisor(y)));
  }
};
struct Mod {
  static constexpr OpCode code = OpCode::Mod;
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, kTypeError);
    return IntVal(Integer::floorMod(i, divisor(y)));
  }
};

template <BinAction action>
auto op(const char* token) {
  return build(try_(string(token)), [](auto&&...) { return action; });
}
}  // namespace

Action mullt(Action left, Action right) {
  return chainAction(operatorOf<Mul>(), left, right);
}
Action divlt(Action left, Action right) {
  return chainAction(operatorOf<Div>(), left, right);
}
Action modlt(Action left, Action right) {
  return chainAction(operatorOf<Mod>(), left, right);
}

Parser<BinAction> mulop() {
  return choice(op<mullt>("*"), op<divlt>("/"), op<modlt>("%"));
}

Parser<Action> pterm(Parser<Action> pexpr) {
  // Grouping is to the left: 8/4*2 is (8/4)*2 = 4.
  return chainl1(pfact(pexpr), mulop());
}

}  // namespace tabla
