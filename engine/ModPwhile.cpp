#include "engine/ModPwhile.h"

#include "engine/ModMachine.h"

#ifdef TABLA_FUZZ_MAX_PASSES
#include "driver/ModConsole.h"
#endif

namespace tabla {

namespace {
constexpr const char* kTypeError = "type error in while";

struct While final : Node {
  While(Action c, Action b) : condition(c), body(b) {}
  Action condition, body;
  Node* program = nullptr;  // the compiled loop, made when the loop first runs
  bool compiled = false;
  Val run(EvalIO& io) override {
    if (!compiled) {
      compiled = true;
      program = MachineBuilder::compileLoop(this);
    }
    if (program) return program->run(io);
    std::int64_t c;
    Val v;
    for (;;) {
      if (condition->runSmall(io, c, v)) {
        if (c == 0) return Val();
      } else if (!v.isInt()) {
        throwError(kTypeError);
      }  // otherwise an integer too big to be inline: never 0
#ifdef TABLA_FUZZ_MAX_PASSES
      fuzzLoopPass();  // the fuzz build only: every input must end
#endif
      body->exec(io);
    }
  }
  Node* optimize() override {
    condition = condition->optimize();
    body = body->optimize();
    return this;
  }
  bool compileStatement(MachineBuilder& b) override {
    b.loop(condition, false, kTypeError, body);
    return true;
  }
};
}  // namespace

#ifdef TABLA_FUZZ_MAX_PASSES
void fuzzLoopPass() {
  if (++fuzzLoopPasses > TABLA_FUZZ_MAX_PASSES) fatalError("fuzz: too many loop passes");
}
#endif

Action while_(Action condition, Action body) {
  return makeAction<While>(condition, body);
}

Parser<Action> pwhile(Parser<Action> pcmd, Parser<Action> pexpr) {
  return build(seq(try_(string(myWhile1)), try_(string(myWhile2)), pblanks(), tok('('), pblanks(),
                   pexpr, pblanks(), tok(')'), pblanks(), pcmd, pblanks()),
               while_);
}

}  // namespace tabla
