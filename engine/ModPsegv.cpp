#include "engine/ModPsegv.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
// The steps are an array in the program's arena, which grows by doubling: a block costs a
// pointer a step, and no destructor.
struct Sequence final : Node, Compilable {
  Action* steps = nullptr;
  std::uint32_t size = 0, cap = 0;
  void append(Action a) {
    if (size == cap) {
      cap = cap ? 2 * cap : 2;
      Action* more = currentProgram().arena().array<Action>(cap);
      std::copy(steps, steps + size, more);
      steps = more;
    }
    steps[size++] = a;
  }
  // This frame is on the stack for every level of statements nested in a last step: it holds
  // that call alone. It is never inlined where the compiler guesses a step's type (a guessed
  // Sequence would be inlined into it), and the steps before the last one, whose values are
  // dropped, run in a frame of their own.
  [[gnu::noinline]] Val run(EvalIO& io) override {
    runAllButLast(io);
    return steps[size - 1]->run(io);
  }
  [[gnu::noinline]] void runAllButLast(EvalIO& io) {
    const std::uint32_t last = size - 1;
    for (std::uint32_t i = 0; i < last; ++i) steps[i]->run(io);
  }
  bool compileStatement(MachineBuilder& b) override {
    for (std::uint32_t i = 0; i < size; ++i) b.statement(steps[i]);
    return true;
  }
};
}  // namespace

Action segv(Action a, Action b) {
  // The left operand of a fold is used nowhere else, so a sequence on the left can take the
  // new step itself: segv(segv(a, b), c) runs a, b, c in that order either way.
  if (typeid(*a) == typeid(Sequence)) {  // Sequence is final
    auto* s = static_cast<Sequence*>(a);
    s->append(b);
    return s;
  }
  auto* s = makeAction<Sequence>();
  s->append(a);
  s->append(b);
  return s;
}

}  // namespace tabla
