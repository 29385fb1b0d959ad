#include "engine/ModPsegv.h"

#include <typeinfo>
#include <vector>

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
struct Sequence final : Node {
  std::vector<Action> steps;
  Val run(EvalIO& io) override {
    const std::size_t last = steps.size() - 1;
    for (std::size_t i = 0; i < last; ++i) steps[i]->exec(io);
    return steps[last]->run(io);
  }
  void exec(EvalIO& io) override {
    for (Action step : steps) step->exec(io);
  }
  Node* optimize() override {
    for (Action& step : steps) step = step->optimize();
    return this;
  }
  bool compileStatement(MachineBuilder& b) override {
    for (Action step : steps) b.statement(step);
    return true;
  }
};
}  // namespace

Action segv(Action a, Action b) {
  // The left operand of a fold is used nowhere else, so a sequence on the left can take the
  // new step itself: segv(segv(a, b), c) runs a, b, c in that order either way.
  if (typeid(*a) == typeid(Sequence)) {  // Sequence is final
    auto* s = static_cast<Sequence*>(a);
    s->steps.push_back(b);
    return s;
  }
  auto* s = makeAction<Sequence>();
  s->steps = {a, b};
  return s;
}

}  // namespace tabla
