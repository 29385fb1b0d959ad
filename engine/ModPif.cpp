#include "engine/ModPif.h"

#include "engine/ModPnop.h"
#include "engine/ModPnot.h"

namespace tabla {

namespace {
struct Cond final : Node {
  Cond(Action c, Action t, Action e) : condition(c), then(t), otherwise(e) {}
  Action condition, then, otherwise;
  Val run(EvalIO& io) override {
    Val v = condition->run(io);
    if (!v.isInt()) throwError("Valoare incorecta pt a fi conditie.");
    return v.integer().isZero() ? otherwise->run(io) : then->run(io);
  }
};
}  // namespace

Action cond(Action condition, Action then, Action otherwise) {
  return makeAction<Cond>(condition, then, otherwise);
}

Parser<Action> pif(Parser<Action> pcmd, Parser<Action> pexpr) {
  auto elsePart =
      orElse(try_(build(seq(string(myelse), pblanks(), pcmd), [](Action e) { return e; })),
             succeed(nop()));
  return label(build(seq(string(myif), pblanks(), tok('('), pblanks(), pnot(pexpr), pblanks(),
                         tok(')'), pblanks(), string(mythen), pblanks(), pcmd, pblanks(), elsePart),
                     cond),
               "Alternativa ");
}

}  // namespace tabla
