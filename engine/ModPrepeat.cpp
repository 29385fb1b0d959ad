#include "engine/ModPrepeat.h"

namespace tabla {

namespace {
struct Repeat final : Node {
  Repeat(Action b, Action c) : body(b), condition(c) {}
  Action body, condition;
  Val run(EvalIO& io) override {
    for (;;) {
      std::int64_t c;
      Val v;
      if (condition->runSmall(io, c, v)) {
        if (c != 0) return Val();
      } else if (!v.isInt()) {
        throwError("type error in repeta");
      } else {
        return Val();  // an integer too big to be inline: never 0
      }
      body->exec(io);
    }
  }
  Node* optimize() override {
    body = body->optimize();
    condition = condition->optimize();
    return this;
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
