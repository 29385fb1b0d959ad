#include "engine/ModPwhile.h"

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
// A loop that tests before every pass: it runs the body while the condition holds, or, with
// `untilTrue`, until it holds. It runs as parsed until it has shown that it runs again: once
// its body has run the path's hot passes (see kHotPasses), in one run or in several, it
// compiles itself, and goes on in its program from the next test. A loop that passes fewer
// times is not worth that work.
struct Loop final : Node, Compilable {
  Loop(Action c, Action b, bool untilTrue, const char* message)
      : condition(c), body(b), message(message), untilTrue(untilTrue) {}
  Action condition, body;
  const char* message;       // the evaluation error for a condition that is no integer
  Node* program = nullptr;   // the compiled loop, once hot
  std::uint32_t passes = 0;  // counted until the loop is hot
  bool untilTrue;
  bool compiled = false;  // by itself or inline in an enclosing loop's program
  // A loop in a loop body is a frame a level, and those frames take more stack than the parse
  // of a loop did: the run checks it too. Never inlined where the compiler guesses the body's
  // type, which would put a guessed loop's frame inside this one at every level.
  [[gnu::noinline]] Val run(EvalIO& io) override {
    if (belowStackLimit()) nestingTooDeep();
    if (program) return program->run(io);
    const std::uint32_t hot = io.hotPasses();
    EvalIO::LoopAsParsed running(io);
    for (;;) {
      // The program starts at the test, so it takes over between two passes.
      if (passes >= hot && !compiled && heat()) return program->run(io);
      if (conditionHolds(io, condition, message) == untilTrue) return Val();
      io.pass();
      passes += passes < kHotNestedPasses;
      body->run(io);
    }
  }
  // Compiles the loop; whether it now has a program.
  [[gnu::noinline]] bool heat() {
    program = MachineBuilder::compileLoop(this);
    compiled = true;
    return program != nullptr;
  }
  // Inside an enclosing loop's program, a loop not compiled yet runs inline (or, when that
  // program compiled nothing, it stays as it is), and never compiles itself. A loop that has
  // compiled itself is called, so that no loop is compiled twice: linear however deep loops
  // nest, whichever of them grows hot first.
  bool compileStatement(MachineBuilder& b) override {
    if (compiled) return false;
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
