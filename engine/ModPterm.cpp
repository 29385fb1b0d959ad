#include "engine/ModPterm.h"

#include "driver/ModConsole.h"
#include "engine/Chainl.h"
#include "engine/ModChain.h"
#include "engine/ModPfact.h"

namespace tabla {

namespace {
constexpr const char* kTypeError = "type error in division / modulo";

const Integer& divisor(const Val& y) {
  const Integer& j = intOperand(y, kTypeError);
  if (j.isZero()) fatalError("divide by zero");
  return j;
}

Val mul(const Val& x, const Val& y) {
  const Integer& i = intOperand(x, kTypeError);
  return IntVal(i * intOperand(y, kTypeError));
}
Val div(const Val& x, const Val& y) {
  const Integer& i = intOperand(x, kTypeError);
  return IntVal(Integer::floorDiv(i, divisor(y)));
}
Val mod(const Val& x, const Val& y) {
  const Integer& i = intOperand(x, kTypeError);
  return IntVal(Integer::floorMod(i, divisor(y)));
}

template <BinAction action>
auto op(const char* token) {
  return build(try_(string(token)), [](auto&&...) { return action; });
}
}  // namespace

Action mullt(Action left, Action right) {
  return chainAction(mul, left, right);
}
Action divlt(Action left, Action right) {
  return chainAction(div, left, right);
}
Action modlt(Action left, Action right) {
  return chainAction(mod, left, right);
}

Parser<BinAction> mulop() {
  return choice(op<mullt>("*"), op<divlt>("/"), op<modlt>("%"));
}

Parser<Action> pterm(Parser<Action> pexpr) {
  return chainl1(pfact(pexpr), mulop());
}

}  // namespace tabla
