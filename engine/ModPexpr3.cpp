#include "engine/ModPexpr3.h"

#include "engine/Chainl.h"
#include "engine/ModChain.h"

namespace tabla {

namespace {
Val add(const Val& x, const Val& y) {
  const Integer& i = intOperand(x, "type error in +");
  return IntVal(i + intOperand(y, "type error in +"));
}
Val sub(const Val& x, const Val& y) {
  const Integer& i = intOperand(x, "type error in -");
  return IntVal(i - intOperand(y, "type error in -"));
}

template <BinAction action>
auto op(unsigned char token) {
  return build(seq(tok(token), pblanks()), [](auto&&...) { return action; });
}
}  // namespace

Action addlt(Action left, Action right) {
  return chainAction(add, left, right);
}
Action sublt(Action left, Action right) {
  return chainAction(sub, left, right);
}

Parser<BinAction> addop() {
  return orElse(op<addlt>('+'), op<sublt>('-'));
}

Parser<Action> pexp(Parser<Action> pexpr) {
  return chainl1(pterm(pexpr), addop());
}

}  // namespace tabla
