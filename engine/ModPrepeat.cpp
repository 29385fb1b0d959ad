#include "engine/ModPrepeat.h"

namespace tabla {

namespace {
struct Repeat final : Node {
  Repeat(Action b, Action c) : body(b), condition(c) {}
  Action body, condition;
  Val run(EvalIO& io) override {
    for (;;) {
      Val v = condition->run(io);
      if (!v.isInt()) throwError("type error in repeta");
      if (!v.integer().isZero()) return Val();
      body->run(io);
    }
  }
};
}  // namespace

Action repeatit(Action body, Action condition) {
  return makeAction<Repeat>(body, condition);
}

Parser<Action> prepeat(Parser<Action> pcmd, Parser<Action> pexpr) {
  return build(seq(try_(string(myrepeat)), pblanks(), pcmd, pblanks(),
                   orElse(try_(string(myuntil1)), string(myuntil3)), pblanks(), string(myuntil2),
                   pblanks(), tok('('), pblanks(), pexpr, pblanks(), tok(')'), pblanks()),
               repeatit);
}

}  // namespace tabla
