#include "engine/Operators.h"

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tabla {

namespace {
constexpr std::size_t kNested = 32;
struct Chain final : Node {
  Action first;
  std::vector<std::pair<const Operator*, Action>> rest;
  Val run(EvalIO& io) override {
    Val acc = first->run(io);
    for (const auto& [op, operand] : rest) {
      Val y = operand->run(io);
      acc = op->apply(acc, y);
    }
    return acc;
  }
  Node* optimize() override {
    first = first->optimize();
    for (auto& step : rest) step.second = step.second->optimize();
    // A short chain becomes nested single applications; a long one stays a flat loop.
    if (rest.size() > kNested) return this;
    Action acc = first;
    for (const auto& [op, operand] : rest) acc = op->binary(acc, operand);
    return acc;
  }
  // A long chain is no program: each operand is compiled on its own.
  bool compileInto(std::vector<Step>&) override {
    first = MachineBuilder::expression(first);
    for (auto& step : rest) step.second = MachineBuilder::expression(step.second);
    return false;
  }
};
}  // namespace

Action chainAction(const Operator& op, Action left, Action right) {
  // The accumulated left operand of a fold is used nowhere else, so a chain on the left takes
  // the new operator itself: op2(op1(a, b), c) runs a, b, op1, c, op2 either way.
  if (typeid(*left) == typeid(Chain)) {  // cheaper than a dynamic_cast: Chain is final
    auto* c = static_cast<Chain*>(left);
    c->rest.emplace_back(&op, right);
    return c;
  }
  auto* c = makeAction<Chain>();
  c->first = left;
  c->rest.emplace_back(&op, right);
  return c;
}

const Integer& intOperand(const Val& v, const char* message) {
  if (!v.isInt()) throwError(message);
  return v.integer();
}

}  // namespace tabla
