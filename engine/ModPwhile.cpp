#include "engine/ModPwhile.h"

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
// A loop that tests before every pass: it runs the body while the condition holds, or, with
// `untilTrue`, until it holds. It compiles itself when it first runs.
struct Loop final : Node {
  Loop(Action c, Action b, bool untilTrue, const char* message)
      : condition(c), body(b), message(message), untilTrue(untilTrue) {}
  Action condition, body;
  const char* message;      // the evaluation error for a condition that is no integer
  Node* program = nullptr;  // the compiled loop, made when the loop first runs
  bool untilTrue;
  bool compiled = false;
  Val run(EvalIO& io) override {
    exec(io);
    return Val();
  }
  // The loop itself is here, not in run: a loop in a loop body is one frame a level. That frame
  // and its body's take more stack than the parse of a loop did, so the run checks it too.
  void exec(EvalIO& io) override {
    if (belowStackLimit()) nestingTooDeep();
    if (!compiled) {
      compiled = true;
      if (io.compilesLoops()) program = MachineBuilder::compileLoop(this);
    }
    if (program) {
      program->exec(io);
      return;
    }
    for (;;) {
      if (conditionHolds(io, condition, message) == untilTrue) return;
      io.pass();
      body->exec(io);
    }
  }
  Node* optimize() override {
    condition = MachineBuilder::expression(condition->optimize());
    body = body->optimize();
    return this;
  }
  // Compiled inside an enclosing loop's program: that program runs this loop inline, or, when
  // it compiled nothing, nothing in this loop compiles either. Either way this loop never
  // compiles itself, so nested loops are walked once.
  bool compileStatement(MachineBuilder& b) override {
    compiled = true;
    b.loop(condition, untilTrue, message, body);
    return true;
  }
};
}  // namespace

Action while_(Action condition, Action body) {
  return loopAction(condition, body, false, "type error in while");
}

Action loopAction(Action condition, Action body, bool untilTrue, const char* message) {
  return makeAction<Loop>(condition, body, untilTrue, message);
}

Parser<Action> pwhile(Parser<Action> pcmd, Parser<Action> pexpr) {
  return build(seq(try_(string(myWhile1)), try_(string(myWhile2)), pblanks(), tok('('), pblanks(),
                   pexpr, pblanks(), tok(')'), pblanks(), pcmd, pblanks()),
               while_);
}

}  // namespace tabla
