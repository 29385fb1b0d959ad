#include "engine/Operators.h"

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tabla {

namespace {
constexpr std::size_t kNested = 32;
// The operators and their right operands, in order, as a list in the program's arena: a chain
// of one operator is one node, and needs no destructor.
struct Chain final : Node {
  struct Link {
    const Operator* op;
    Action operand;
    Link* next;
  };
  Chain(Action first, const Operator& op, Action operand)
      : first(first), head{&op, operand, nullptr}, last(&head) {}
  Action first;
  Link head;
  Link* last;
  void append(const Operator& op, Action operand) {
    last->next = currentProgram().arena().array<Link>(1);
    last = last->next;
    *last = {&op, operand, nullptr};
  }
  Val run(EvalIO& io) override {
    Val acc = first->run(io);
    for (const Link* l = &head; l; l = l->next) {
      Val y = l->operand->run(io);
      acc = l->op->apply(acc, y);
    }
    return acc;
  }
  Node* optimize() override {
    first = first->optimize();
    std::size_t count = 0;
    for (Link* l = &head; l; l = l->next, ++count) l->operand = l->operand->optimize();
    // A short chain becomes nested single applications; a long one stays a flat loop.
    if (count > kNested) return this;
    Action acc = first;
    for (const Link* l = &head; l; l = l->next) acc = l->op->binary(acc, l->operand);
    return acc;
  }
  // A long chain is no program: each operand is compiled on its own.
  bool compileInto(std::vector<Step>&) override {
    first = MachineBuilder::expression(first);
    for (Link* l = &head; l; l = l->next) l->operand = MachineBuilder::expression(l->operand);
    return false;
  }
};
}  // namespace

Action chainAction(const Operator& op, Action left, Action right) {
  // The accumulated left operand of a fold is used nowhere else, so a chain on the left takes
  // the new operator itself: op2(op1(a, b), c) runs a, b, op1, c, op2 either way.
  if (typeid(*left) == typeid(Chain)) {  // cheaper than a dynamic_cast: Chain is final
    static_cast<Chain*>(left)->append(op, right);
    return left;
  }
  return makeAction<Chain>(left, op, right);
}

const Integer& intOperand(const Val& v, const char* message) {
  if (!v.isInt()) throwError(message);
  return v.integer();
}

}  // namespace tabla
