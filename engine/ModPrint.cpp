#include "engine/ModPrint.h"

#include "driver/ModConsole.h"

namespace tabla {

namespace {
struct Print final : Node {
  explicit Print(Action a) : a(a) {}
  Action a;
  Val run(EvalIO& io) override {
    Val v = a->run(io);
    std::string line;
    appendVal(line, v);
    line += '\n';
    writeOut(line);
    return v;
  }
  Node* optimize() override {
    a = a->optimize();
    return this;
  }
};
}  // namespace

Action printe(Action a) {
  return makeAction<Print>(a);
}

Parser<Action> pprinter(Parser<Action> pexpr) {
  return build(seq(try_(string(myprint)), pblanks(), pexpr), printe);
}

}  // namespace tabla
