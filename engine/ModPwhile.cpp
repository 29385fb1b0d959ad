#include "engine/ModPwhile.h"

namespace tabla {

namespace {
struct While final : Node {
  While(Action c, Action b) : condition(c), body(b) {}
  Action condition, body;
  Val run(EvalIO& io) override {
    for (;;) {
      Val v = condition->run(io);
      if (!v.isInt()) throwError("type error in while");
      if (v.integer().isZero()) return Val();
      body->run(io);
    }
  }
};
}  // namespace

Action while_(Action condition, Action body) {
  return makeAction<While>(condition, body);
}

Parser<Action> pwhile(Parser<Action> pcmd, Parser<Action> pexpr) {
  return build(seq(try_(string(myWhile1)), try_(string(myWhile2)), pblanks(), tok('('), pblanks(),
                   pexpr, pblanks(), tok(')'), pblanks(), pcmd, pblanks()),
               while_);
}

}  // namespace tabla
