#pragma once
// The actions of binary operators.

#include <cstdint>
#include <string_view>

#include "engine/LoopCompiler.h"
#include "engine/ModEnvironment.h"
#include "engine/LoopCompiler.h"
#include "engine/ModPnumber.h"
#include "engine/ModPvariable.h"
#include "engine/Operands.h"

namespace tabla {

// An operator on two values, and the node that applies it once to two operands.
using ValOp = Val (*)(const Val& x, const Val& y);
struct Operator {
  ValOp apply;
  Action (*binary)(Action left, Action right);
};

// The action that runs `left`, then `right`, and yields op of their values. A chain folded to
// the left (a - b - c) runs as one flat loop, so an expression of any length takes no stack;
// a single application becomes the operator's own node when the program is optimised.
Action chainAction(const Operator& op, Action left, Action right);

// The integer of an operand, or the evaluation error `message` when it is not an IntVal.
const Integer& intOperand(const Val& v, const char* message);

// ---------------------------------------------------------------------------------------------
// One application of an operator, specialised by the kinds of its operands: a variable is read
// in its slot and a constant in place, without a call and without copying the value.
//
// Op provides `static Val apply(const Val&, const Val&)` and its `static constexpr OpCode code`;
// on two inline integers applySmall computes it.

// The third kind of operand (see engine/Operands.h): any other action, run as it is.
struct ActionOperand {
  static constexpr bool kPure = false;
  Action action;
  Val get(EvalIO& io) const { return action->run(io); }
  bool small(EvalIO& io, std::int64_t& out, Val& other) const {
    return action->runSmall(io, out, other);
  }
  bool compile(std::vector<Step>& code) const { return action->compileInto(code); }
  // The operand's steps are code[from, end) and the expression it is part of cannot be
  // compiled: the operand becomes a program of its own.
  void alone(const std::vector<Step>& code, std::size_t from) {
    action = MachineBuilder::expression(action, code, from);
  }
  bool ownsMemory() const { return false; }
};

template <class Op, class L, class R>
struct Binary final : Node {
  Binary(L l, R r) : l(std::move(l)), r(std::move(r)) {}
  L l;
  R r;
  bool ownsMemory() const { return l.ownsMemory() || r.ownsMemory(); }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    if constexpr (L::kPure && R::kPure) {
      // Reading a variable or a constant has no effect, so the slow path may read again.
      std::int64_t a, b;
      if (l.peek(io, a) && r.peek(io, b) && applySmall(Op::code, a, b, out)) return true;
      return slow(io, out, other);
    }
    std::int64_t a = 0, b = 0;
    Val x, y;
    bool smallX = l.small(io, a, x);
    bool smallY = r.small(io, b, y);
    if (smallX && smallY && applySmall(Op::code, a, b, out)) return true;
    if (smallX) x = IntVal(a);
    if (smallY) y = IntVal(b);
    other = Op::apply(x, y);
    if (!other.isSmallInt()) return false;
    out = other.integer().small();
    return true;
  }
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val other;
    if (runSmall(io, out, other)) return IntVal(out);
    return other;
  }
  Node* assignedTo(const Key& key) override;
  bool compileInto(std::vector<Step>& code) override {
    // Both operands are compiled even when one of them cannot be: the other then becomes a
    // program of its own, so that no part is compiled twice.
    const std::size_t from = code.size();
    const bool left = l.compile(code);
    const std::size_t middle = code.size();
    const bool right = r.compile(code);
    if (left && right) {
      code.push_back({Step::Kind::Op, Op::code, 0, 0});
      return true;
    }
    if (right) r.alone(code, middle);
    code.resize(middle);
    if (left) l.alone(code, from);
    code.resize(from);
    return false;
  }
  [[gnu::noinline]] bool slow(EvalIO& io, std::int64_t& out, Val& other) const {
    decltype(auto) x = l.get(io);
    other = Op::apply(x, r.get(io));
    if (!other.isSmallInt()) return false;
    out = other.integer().small();
    return true;
  }
};

// x = a op b, with a and b variables or constants: one node in place of two for the commonest
// statement of a loop.
template <class Op, class L, class R>
struct AssignBinary final : Node {
  AssignBinary(const Key& key, L l, R r) : key(key), e(std::move(l), std::move(r)) {}
  Key key;
  Binary<Op, L, R> e;
  bool ownsMemory() const { return tabla::ownsMemory(key) || e.ownsMemory(); }
  void exec(EvalIO& io) override {
    std::int64_t a, b, out;
    if (e.l.peek(io, a) && e.r.peek(io, b) && applySmall(Op::code, a, b, out)) {
      storeAndLog(io, key, out);
      return;
    }
    slow(io);
  }
  [[gnu::noinline]] void slow(EvalIO& io) { run(io); }
  bool compileStatement(MachineBuilder& b) override;
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val other;
    if (!e.runSmall(io, out, other)) return storeAndLog(io, key, std::move(other));
    storeAndLog(io, key, out);
    return IntVal(out);
  }
};

template <class Op, class L, class R>
bool AssignBinary<Op, L, R>::compileStatement(MachineBuilder& b) {
  return b.assign(key, &e, this);
}

template <class Op, class L, class R>
Node* Binary<Op, L, R>::assignedTo(const Key& key) {
  if constexpr (L::kPure && R::kPure) {
    return makeAction<AssignBinary<Op, L, R>>(key, l, r);
  } else {
    return nullptr;
  }
}

// The operand kind of an action: a simple variable that is its own base (plainVariable), a
// constant (constantValue), or any other action.
template <class Op, class L>
Action binaryWith(L l, Action right) {
  if (SlotOperand s; plainVariable(right, s)) return makeAction<Binary<Op, L, SlotOperand>>(l, s);
  if (ConstOperand c; constantValue(right, c)) {
    return makeAction<Binary<Op, L, ConstOperand>>(l, c);
  }
  return makeAction<Binary<Op, L, ActionOperand>>(l, ActionOperand{right});
}

template <class Op>
Action binary(Action left, Action right) {
  if (SlotOperand s; plainVariable(left, s)) return binaryWith<Op>(s, right);
  if (ConstOperand c; constantValue(left, c)) return binaryWith<Op>(c, right);
  return binaryWith<Op>(ActionOperand{left}, right);
}

template <class Op>
const Operator& operatorOf() {
  static const Operator op{&Op::apply, &binary<Op>};
  return op;
}

}  // namespace tabla
