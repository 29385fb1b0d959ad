#include "engine/ModPrexp.h"

#include "engine/Chainl.h"
#include "engine/ModChain.h"
#include "engine/ModPexpr3.h"

namespace tabla {

namespace {
// The comparison of two integer operands (<0, 0, >0); `message` names the operator.
int comparison(const Val& x, const Val& y, const char* message) {
  const Integer& i = intOperand(x, message);
  return compare(i, intOperand(y, message));
}
// Comparisons yield IntVal 1 when they hold and 0 when they do not.
Val truth(bool holds) {
  return IntVal(holds ? 1 : 0);
}

Val eq(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in ==") == 0);
}
Val ne(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in !=") != 0);
}
Val lt(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in <") < 0);
}
Val le(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in <=") <= 0);
}
Val gt(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in >") > 0);
}
Val ge(const Val& x, const Val& y) {
  return truth(comparison(x, y, "type error in >=") >= 0);
}

template <BinAction action>
auto yields() {
  return [](auto&&...) { return action; };
}
}  // namespace

Action eqlt(Action l, Action r) {
  return chainAction(eq, l, r);
}
Action nelt(Action l, Action r) {
  return chainAction(ne, l, r);
}
Action ltlt(Action l, Action r) {
  return chainAction(lt, l, r);
}
Action lelt(Action l, Action r) {
  return chainAction(le, l, r);
}
Action gtlt(Action l, Action r) {
  return chainAction(gt, l, r);
}
Action gelt(Action l, Action r) {
  return chainAction(ge, l, r);
}

Parser<BinAction> relop() {
  // ">=" and "<=" are ">" and "<" directly followed by "="; "==" is not matched with
  // backtracking, so a lone "=" is a syntax error.
  auto orEqual = [](auto strict, auto orEq) {
    return orElse(build(seq(tok('='), pblanks()), orEq), build(pblanks(), strict));
  };
  auto same = [](BinAction a) { return a; };
  return choice(
      Parser<BinAction>(build(seq(try_(string("!=")), pblanks()), yields<nelt>())),
      Parser<BinAction>(build(seq(tok('>'), orEqual(yields<gtlt>(), yields<gelt>())), same)),
      Parser<BinAction>(build(seq(tok('<'), orEqual(yields<ltlt>(), yields<lelt>())), same)),
      Parser<BinAction>(build(seq(string("=="), pblanks()), yields<eqlt>())),
      Parser<BinAction>(build(seq(tok('#'), pblanks()), yields<nelt>())));
}

Parser<Action> prexp(Parser<Action> pexpr) {
  return chainl1(pexp(pexpr), relop());
}

}  // namespace tabla
