/*
 * Puts optional negation on top of comparisons and closes the expression grammar: ppnot passes the
 * rule to itself, so a nested expression may again start with a negation.
 */
#include "engine/ModPnot.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPrexp.h"

namespace tabla {

namespace {
struct Not final : Node, Compilable {
  explicit Not(Action a) : a(a) {}
  Action a;
  Val run(EvalIO& io) override {
    return IntVal(conditionHolds(io, a, "type error in not") ? 0 : 1);
  }
  // No program computes a negation: the negated comparison is compiled on its own.
  bool compileInto(std::vector<Step>&) override {
    // The operand is replaced even though no step is added, so run then works on what the builder
    // returned for it.
    a = MachineBuilder::expression(a);
    return false;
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
