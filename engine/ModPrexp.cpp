#include "engine/ModPrexp.h"

#include "engine/Chainl.h"
#include "engine/ModPexpr3.h"
#include "engine/Operators.h"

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

// A comparison: `holds` reads the sign of the comparison, `message` names the operator.
template <bool (*holds)(int), const char* message, OpCode opcode>
struct Compare {
  static constexpr OpCode code = opcode;
  static Val apply(const Val& x, const Val& y) { return truth(holds(comparison(x, y, message))); }
};
bool isEq(int c) {
  return c == 0;
}
bool isNe(int c) {
  return c != 0;
}
bool isLt(int c) {
  return c < 0;
}
bool isLe(int c) {
  return c <= 0;
}
bool isGt(int c) {
  return c > 0;
}
bool isGe(int c) {
  return c >= 0;
}
constexpr char kEq[] = "type error in ==", kNe[] = "type error in !=", kLt[] = "type error in <",
               kLe[] = "type error in <=", kGt[] = "type error in >", kGe[] = "type error in >=";

template <BinAction action>
auto yields() {
  return [](auto&&...) { return action; };
}
}  // namespace

Action eqlt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isEq, kEq, OpCode::Eq>>(), l, r);
}
Action nelt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isNe, kNe, OpCode::Ne>>(), l, r);
}
Action ltlt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isLt, kLt, OpCode::Lt>>(), l, r);
}
Action lelt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isLe, kLe, OpCode::Le>>(), l, r);
}
Action gtlt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isGt, kGt, OpCode::Gt>>(), l, r);
}
Action gelt(Action l, Action r) {
  return chainAction(operatorOf<Compare<isGe, kGe, OpCode::Ge>>(), l, r);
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
