#include "engine/ModChain.h"

#include <utility>
#include <vector>

namespace tabla {

namespace {
struct Chain final : Node {
  Action first;
  std::vector<std::pair<ValOp, Action>> rest;
  Val run(EvalIO& io) override {
    Val acc = first->run(io);
    for (const auto& [op, operand] : rest) {
      Val y = operand->run(io);
      acc = op(acc, y);
    }
    return acc;
  }
};
}  // namespace

Action chainAction(ValOp op, Action left, Action right) {
  // The accumulated left operand of a fold is used nowhere else, so a chain on the left takes
  // the new operator itself: op2(op1(a, b), c) runs a, b, op1, c, op2 either way.
  if (auto* c = dynamic_cast<Chain*>(left)) {
    c->rest.emplace_back(op, right);
    return c;
  }
  auto* c = makeAction<Chain>();
  c->first = left;
  c->rest.emplace_back(op, right);
  return c;
}

const Integer& intOperand(const Val& v, const char* message) {
  if (!v.isInt()) throwError(message);
  return v.integer();
}

}  // namespace tabla
