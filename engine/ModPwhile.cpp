#include "engine/ModPwhile.h"

namespace tabla {

namespace {
struct While final : Node {
  While(Action c, Action b) : condition(c), body(b) {}
  Action condition, body;
  Val run(EvalIO& io) override {
    std::int64_t c;
    Val v;
    for (;;) {
      if (condition->runSmall(io, c, v)) {
        if (c == 0) return Val();
      } else if (!v.isInt()) {
        throwError("type error in while");
      }  // otherwise an integer too big to be inline: never 0
      body->exec(io);
    }
  }
  Node* optimize() override {
    condition = condition->optimize();
    body = body->optimize();
    return this;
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
