/*
 * Parses the conditional statement and builds one node that can either run directly or be turned
 * into steps. Both ways use the same message for a bad condition, and a missing else is
 * represented by the nop action.
 */
#include "engine/ModPif.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPnop.h"
#include "engine/ModPnot.h"

namespace tabla {

namespace {
constexpr const char* kNotACondition = "Valoare incorecta pt a fi conditie.";

struct Cond final : Node, Compilable {
  Cond(Action c, Action t, Action e) : condition(c), then(t), otherwise(e) {}
  Action condition, then, otherwise;
  Val run(EvalIO& io) override { return holds(io) ? then->run(io) : otherwise->run(io); }
  bool compileStatement(MachineBuilder& b) override {
    // The target is not known until the then part is emitted, so the branch goes out first and is
    // patched afterwards.
    std::size_t toElse = b.branch(condition, false, kNotACondition);
    b.statement(then);
    // Comparing pointers is enough, because nop() returns the same node on each call.
    if (otherwise == nop()) {  // no else: the branch skips the then part alone
      b.patch(toElse, b.here());
      return true;
    }
    // Keeps the then part from running on into the else part.
    std::size_t toEnd = b.jump();
    b.patch(toElse, b.here());
    b.statement(otherwise);
    b.patch(toEnd, b.here());
    return true;
  }
  bool holds(EvalIO& io) { return conditionHolds(io, condition, kNotACondition); }
};
}  // namespace

Action cond(Action condition, Action then, Action otherwise) {
  return makeAction<Cond>(condition, then, otherwise);
}

Parser<Action> pif(Parser<Action> pcmd, Parser<Action> pexpr) {
  // When no else part can be read, try_ gives the input back and nop is used.
  auto elsePart = orElse(
      memoFailure(try_(build(seq(string(myelse), pblanks(), pcmd), [](Action e) { return e; }))),
      succeed(nop()));
  return label(build(seq(string(myif), pblanks(), tok('('), pblanks(), pnot(pexpr), pblanks(),
                         tok(')'), pblanks(), string(mythen), pblanks(), pcmd, pblanks(), elsePart),
                     cond),
               "Alternativa ");
}

}  // namespace tabla
