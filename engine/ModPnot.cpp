#include "engine/ModPnot.h"

#include "engine/ModPrexp.h"

namespace tabla {

namespace {
struct Not final : Node {
  explicit Not(Action a) : a(a) {}
  Action a;
  Val run(EvalIO& io) override {
    Val v = a->run(io);
    if (!v.isInt()) throwError("type error in not");
    return IntVal(v.integer().isZero() ? 1 : 0);
  }
};
}  // namespace

Action non(Action a) {
  return makeAction<Not>(a);
}

Parser<Action> pnot(Parser<Action> pexpr) {
  Parser<Action> comparison = prexp(pexpr);
  return orElse(Parser<Action>(build(seq(tok('!'), pblanks(), comparison, pblanks()), non)),
                comparison);
}

const Parser<Action>& ppnot() {
  static Rule<Action> rule;
  static const Parser<Action> self = [] {
    rule.define(pnot(ref(rule)));
    return Parser<Action>(ref(rule));
  }();
  return self;
}

}  // namespace tabla
