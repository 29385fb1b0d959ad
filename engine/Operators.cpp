#include "engine/Operators.h"

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tabla {

namespace {
constexpr std::size_t kNested = 32;
// The operators and their right operands, in order: the first in the node, the others in a
// ring of links in the program's arena. A chain of one operator is one node, and no chain needs
// a destructor.
struct Chain final : Node {
  struct Link {
    const Operator* op;
    Action operand;
    Link* next;
  };
  Chain(Action first, const Operator& op, Action operand)
      : first(first), op(&op), operand(operand) {}
  Action first;
  const Operator* op;
  Action operand;
  Link* last = nullptr;  // the last operator; its `next` is the second one
  void append(const Operator& o, Action a) {
    Link* l = currentProgram().arena().array<Link>(1);
    *l = {&o, a, l};
    if (last) std::swap(l->next, last->next);  // l goes after the last, before the second
    last = l;
  }
  // f(op, operand) for every operator in order.
  template <class F>
  void each(F f) {
    f(*op, operand);
    if (!last) return;
    for (Link* l = last->next;; l = l->next) {
      f(*l->op, l->operand);
      if (l == last) return;
    }
  }
  Val run(EvalIO& io) override {
    Val acc = first->run(io);
    each([&](const Operator& o, Action a) {
      Val y = a->run(io);
      acc = o.apply(acc, y);
    });
    return acc;
  }
  Node* optimize() override {
    first = first->optimize();
    std::size_t count = 0;
    each([&](const Operator&, Action& a) {
      a = a->optimize();
      ++count;
    });
    // A short chain becomes nested single applications; a long one stays a flat loop.
    if (count > kNested) return this;
    Action acc = first;
    each([&](const Operator& o, Action a) { acc = o.binary(acc, a); });
    return acc;
  }
  // A long chain is no program: each operand is compiled on its own.
  bool compileInto(std::vector<Step>&) override {
    first = MachineBuilder::expression(first);
    each([](const Operator&, Action& a) { a = MachineBuilder::expression(a); });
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
