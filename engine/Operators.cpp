#include "engine/Operators.h"

#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
// The operators and their right operands, in order: the first in the node, the others in a
// ring of links in the program's arena. A chain of one operator is one node, and no chain needs
// a destructor.
struct Chain final : Node, Compilable {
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
  // The steps of the first operand, then of each other one followed by its operator. When one
  // cannot be compiled, each operand that can becomes a program of its own, so that no part is
  // compiled twice.
  bool compileInto(std::vector<Step>& code) override {
    struct Part {
      Action* action;
      std::size_t from, to;  // its steps, code[from, to), when it compiled
      bool compiled;
    };
    std::vector<Part> parts;
    const std::size_t start = code.size();
    bool all = true;
    auto add = [&](Action& a, const Operator* o) {
      std::size_t from = code.size();
      bool compiled = tabla::compileInto(a, code);
      parts.push_back({&a, from, code.size(), compiled});
      all = all && compiled;
      if (o) code.push_back({Step::Kind::Op, o->code, 0, 0});
    };
    add(first, nullptr);
    each([&](const Operator& o, Action& a) { add(a, &o); });
    if (all) return true;
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
      code.resize(p->to);
      if (p->compiled) *p->action = MachineBuilder::expression(*p->action, code, p->from);
      code.resize(p->from);
    }
    code.resize(start);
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
