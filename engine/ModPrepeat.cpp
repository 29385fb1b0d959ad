#include "engine/ModPrepeat.h"

#include "engine/ModMachine.h"

#ifdef TABLA_FUZZ_MAX_PASSES
#include "engine/ModPwhile.h"
#endif

namespace tabla {

namespace {
constexpr const char* kTypeError = "type error in repeta";

struct Repeat final : Node {
  Repeat(Action b, Action c) : body(b), condition(c) {}
  Action body, condition;
  Node* program = nullptr;  // the compiled loop, made when the loop first runs
  bool compiled = false;
  Val run(EvalIO& io) override {
    if (!compiled) {
      compiled = true;
      program = MachineBuilder::compileLoop(this);
    }
    if (program) return program->run(io);
    for (;;) {
      std::int64_t c;
      Val v;
      if (condition->runSmall(io, c, v)) {
        if (c != 0) return Val();
      } else if (!v.isInt()) {
        throwError(kTypeError);
      } else {
        return Val();  // an integer too big to be inline: never 0
      }
#ifdef TABLA_FUZZ_MAX_PASSES
      fuzzLoopPass();  // the fuzz build only: every input must end
#endif
      body->exec(io);
    }
  }
  Node* optimize() override {
    body = body->optimize();
    condition = condition->optimize();
    return this;
  }
  bool compileStatement(MachineBuilder& b) override {
    b.loop(condition, true, kTypeError, body);
    return true;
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
