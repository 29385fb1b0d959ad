#include "engine/Machine.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/MachineChecks.h"

// Instructions jump straight to the next one's code through a table of labels (a GNU
// extension): one indirect jump per instruction, each predicted on its own. With
// TABLA_SWITCH_DISPATCH set to 1 they go through a plain switch, which every compiler takes.
#if defined(TABLA_SWITCH_DISPATCH) && TABLA_SWITCH_DISPATCH
#define TABLA_LABELS 0
#else
#define TABLA_LABELS 1
#endif

namespace tabla {

// The store's plain entries as a running program reads them: an array of slots, valid until a
// plain entry is added.
struct StoreSlots {
  using Slot = Store::Plain;
  static const Slot* of(const Store& s) noexcept { return s.plain_.data(); }
  static std::size_t count(const Store& s) noexcept { return s.plain_.size(); }
  // Room for the bases below `count`, so that a program using only those never moves the array.
  static void reserve(Store& s, std::size_t count) {
    if (s.plain_.size() < count) s.plain_.resize(count);
  }
  // An inline integer in place of the inline integer at a base below count(); false (and nothing
  // changed) when the slot holds anything else.
  TABLA_HOT static bool replaceSmall(Store& s, std::uint32_t base, std::int64_t v) noexcept {
    return s.replaceSmall(base, v);
  }
};

namespace {

// The statement or condition that a failed step belongs to, run by its own node; the next
// position.
[[gnu::noinline]] std::size_t fallBack(EvalIO& io, std::span<const Instr> code, std::size_t at) {
  const Instr& r = code[at];
  if (endsStatement(r.code)) {
    r.node->run(io);
    return at + 1;
  }
  if (conditionHolds(io, r.condition->node, r.condition->message) != r.whenTrue) return at + 1;
  if (info(r.code).into == Place::Loop) io.pass();
  return r.target;
}

// The variables' slots, read directly by a running program. The store has a slot for every
// variable the program names (reserved when it starts), so a read needs no bounds check; a slot
// that holds no inline integer makes its step fail.
struct SlotView {
  const StoreSlots::Slot* slots;
  TABLA_HOT bool get(std::uint32_t base, std::int64_t& out) const {
    if (!slots[base].small) [[unlikely]]
      return false;
    out = slots[base].v.integer().small();
    return true;
  }
};

// An operator on two operands, each a variable or a constant.
template <OpCode op, Place left, Place right>
TABLA_HOT bool pairValue(const Instr& s, const SlotView& view, std::int64_t& r) {
  std::int64_t x, y;
  if constexpr (left == Place::Const) {
    x = s.leftValue;
  } else if (!view.get(s.left, x)) {
    return false;
  }
  if constexpr (right == Place::Const) {
    y = s.rightValue;
  } else if (!view.get(s.right, y)) {
    return false;
  }
  return applySmall(op, x, y, r);
}

// x = a op b for +, - and * when an operand (or the result) is not inline: computed on the
// integers and stored as the assignment's node would store it. False for anything else (an
// undefined variable, a value that is no integer, another operator): the node runs then.
template <OpCode op, Place left, Place right>
[[gnu::noinline]] bool setBig(EvalIO& io, const Instr& s, const SlotView& view, bool logging) {
  if constexpr (op != OpCode::Add && op != OpCode::Sub && op != OpCode::Mul) {
    return false;
  } else {
    // The slots stay where they are until the result is stored.
    auto integerAt = [&view](std::uint32_t base) -> const Integer* {
      const StoreSlots::Slot& p = view.slots[base];
      return p.present && p.v.isInt() ? &p.v.integer() : nullptr;
    };
    // The constants, when there are.
    const Integer leftConst = left == Place::Const ? s.leftValue : 0;
    const Integer rightConst = right == Place::Const ? s.rightValue : 0;
    const Integer* a = left == Place::Const ? &leftConst : integerAt(s.left);
    const Integer* b = right == Place::Const ? &rightConst : integerAt(s.right);
    if (!a || !b) return false;
    Val r = IntVal(op == OpCode::Add ? *a + *b : op == OpCode::Sub ? *a - *b : *a * *b);
    if (logging) io.tell(Key{s.into, false, {}}, r);
    io.store().setPlain(s.into, std::move(r));
    return true;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // labels as values
// Aligned to a cache line: where the dispatch lands otherwise moves a loop's time by up to 10 %
// from one build to the next (the same instructions, measured).
[[gnu::aligned(64)]] bool execute(EvalIO& io, std::span<const Instr> code, std::uint32_t slots,
                                  std::int64_t& result) {
  // The stack, and in the cell past its end the passes left, taken from the run and handed back
  // to it around every call that may count passes too (leave, back): a cell of this frame, so
  // that counting a pass is one decrement in memory, without a register of its own.
  std::int64_t stack[kStackDepth + 1];
  std::int64_t& passes = stack[kStackDepth];
  passes = io.passesLeft();
  auto leave = [&] { io.setPassesLeft(passes); };
  auto back = [&] { passes = io.passesLeft(); };
  std::size_t top = 0;
  const Instr* const first = code.data();
  const Instr* ip = first;
  // The variables' slots, read directly; looked up again after anything that may add one.
  Store& store = io.store();
  StoreSlots::reserve(store, slots);
  const bool logging = io.log().keeping();
  SlotView view{StoreSlots::of(store)};
  auto slot = [&](std::uint32_t base, std::int64_t & out) __attribute__((always_inline)) {
    return view.get(base, out);
  };
  auto reload = [&] {
    view = SlotView{StoreSlots::of(store)};
    TABLA_CHECK(StoreSlots::count(store) >= slots);  // no slot is ever removed
  };
  auto set = [&](std::uint32_t base, std::int64_t v) __attribute__((always_inline)) {
    if (!StoreSlots::replaceSmall(store, base, v)) [[unlikely]] {
      store.setPlain(base, v);
      reload();
    }
    if (logging) [[unlikely]]
      io.tell(Key{base, false, {}}, v);
  };
  Val other;  // an element that is no inline integer, which makes its step fail
  // The element of `vector` at the index i, an inline integer; false when it is none, or when
  // its key is not (name, i) (see wholeBase). A page's cell is read in place.
  auto element = [&](std::int64_t i, std::int64_t & out) __attribute__((always_inline)) {
    return !(ip->digitTail && i >= 0) &&
           store.findElement(ip->vector, i, out, other) == Store::Found::Small;
  };
  std::int64_t b, r;
  // clang-format off
// Each instruction runs inside the program, with the operands it pops on the stack and room
// for what it pushes.
#define TABLA_CHECK_STEP()                                                                    \
  TABLA_CHECK(ip >= first && ip < first + code.size() && top >= pops(ip->code) &&             \
              top - pops(ip->code) + pushes(ip->code) <= kStackDepth)
#if TABLA_LABELS
  static const void* const labels[] = {
#define TABLA_LABEL(NAME, OP, LEFT, RIGHT, INTO) &&do_##NAME,
      TABLA_INSTRUCTIONS(TABLA_LABEL)
#undef TABLA_LABEL
  };
  static_assert(std::size(labels) == kCodes, "one label for each code");
#define TABLA_CASE(NAME) do_##NAME
#define TABLA_DISPATCH()                                                                      \
  do {                                                                                        \
    TABLA_CHECK_STEP();                                                                       \
    goto* labels[static_cast<std::size_t>(ip->code)];                                         \
  } while (0)
#else
#define TABLA_CASE(NAME) case Code::NAME
#define TABLA_DISPATCH() goto dispatch
#endif
#define TABLA_NEXT                                                                            \
  do {                                                                                        \
    ++ip;                                                                                     \
    TABLA_DISPATCH();                                                                         \
  } while (0)
#define TABLA_GO(TO)                                                                          \
  do {                                                                                        \
    ip = first + (TO);                                                                        \
    TABLA_DISPATCH();                                                                         \
  } while (0)
// A branch: on to the next instruction, or to the target when the condition is whenTrue; a
// jump back to a loop's body counts one more pass.
#define TABLA_BRANCH(CONDITION)                                                               \
  do {                                                                                        \
    if ((CONDITION) != ip->whenTrue) TABLA_NEXT;                                              \
    TABLA_GO(ip->target);                                                                     \
  } while (0)
#define TABLA_LOOP(CONDITION)                                                                 \
  do {                                                                                        \
    if ((CONDITION) != ip->whenTrue) TABLA_NEXT;                                              \
    countPass(passes);                                                                        \
    TABLA_GO(ip->target);                                                                     \
  } while (0)
// A test's two forms, each case written by M(KIND, TAKE, ...): a branch forward (Branch, taken by
// TABLA_BRANCH) and a loop's test (Loop, taken by TABLA_LOOP).
#define TABLA_BRANCH_AND_LOOP(M, ...)                                                         \
  M(Branch, TABLA_BRANCH, __VA_ARGS__) M(Loop, TABLA_LOOP, __VA_ARGS__)

#if TABLA_LABELS
  TABLA_DISPATCH();
#else
dispatch:
  TABLA_CHECK_STEP();
  switch (ip->code) {
#endif
  TABLA_CASE(PushV):
    if (!slot(ip->right, stack[top])) goto failed;
    ++top;
    TABLA_NEXT;
  TABLA_CASE(PushK):
    stack[top++] = ip->rightValue;
    TABLA_NEXT;
  // An operator on the top of the stack and on the value below it, a variable or a constant,
  // the result replacing the top or stored into the variable `into`; on two variables or
  // constants, the result pushed, stored or branched on.
#define TABLA_OPERATOR(X, OP)                                                                 \
  TABLA_CASE(OP):                                                                             \
    --top;                                                                                    \
    if (!applySmall(OpCode::OP, stack[top - 1], stack[top], stack[top - 1])) goto failed;     \
    TABLA_NEXT;                                                                               \
  TABLA_BRANCH_AND_LOOP(TABLA_TEST_ON_TOP, OP)                                                 \
  TABLA_CASE(OP##V):                                                                          \
    if (!slot(ip->right, b) || !applySmall(OpCode::OP, stack[top - 1], b, stack[top - 1]))    \
      goto failed;                                                                            \
    TABLA_NEXT;                                                                               \
  TABLA_CASE(OP##K):                                                                          \
    if (!applySmall(OpCode::OP, stack[top - 1], ip->rightValue, stack[top - 1])) goto failed; \
    TABLA_NEXT;                                                                               \
  TABLA_CASE(Store##OP):                                                                      \
    if (!applySmall(OpCode::OP, stack[top - 2], stack[top - 1], r)) goto failed;              \
    top -= 2;                                                                                 \
    set(ip->into, r);                                                                         \
    TABLA_NEXT;                                                                               \
  TABLA_CASE(Store##OP##V):                                                                   \
    if (!slot(ip->right, b) || !applySmall(OpCode::OP, stack[top - 1], b, r)) goto failed;    \
    --top;                                                                                    \
    set(ip->into, r);                                                                         \
    TABLA_NEXT;                                                                               \
  TABLA_CASE(Store##OP##K):                                                                   \
    if (!applySmall(OpCode::OP, stack[top - 1], ip->rightValue, r)) goto failed;              \
    --top;                                                                                    \
    set(ip->into, r);                                                                         \
    TABLA_NEXT;                                                                               \
  TABLA_PAIR(OP, V, Slot, V, Slot)                                                            \
  TABLA_PAIR(OP, V, Slot, K, Const)                                                           \
  TABLA_PAIR(OP, K, Const, V, Slot)                                                           \
  TABLA_CASE(Push##OP##KK):                                                                   \
    if (!applySmall(OpCode::OP, ip->leftValue, ip->rightValue, stack[top])) goto failed;      \
    ++top;                                                                                    \
    TABLA_NEXT;
#define TABLA_PAIR(OP, L, LEFT, R, RIGHT)                                                     \
  TABLA_CASE(Set##OP##L##R):                                                                  \
    if (pairValue<OpCode::OP, Place::LEFT, Place::RIGHT>(*ip, view, r)) {                     \
      set(ip->into, r);                                                                       \
    } else if (!setBig<OpCode::OP, Place::LEFT, Place::RIGHT>(io, *ip, view, logging)) {      \
      goto failed;                                                                            \
    }                                                                                         \
    TABLA_NEXT;                                                                               \
  TABLA_BRANCH_AND_LOOP(TABLA_TEST_PAIR, OP, L, LEFT, R, RIGHT)                                \
  TABLA_CASE(Push##OP##L##R):                                                                 \
    if (!pairValue<OpCode::OP, Place::LEFT, Place::RIGHT>(*ip, view, stack[top])) goto failed;\
    ++top;                                                                                    \
    TABLA_NEXT;
// The tests of an operator on the two values on top of the stack, and on two variables or
// constants.
#define TABLA_TEST_ON_TOP(KIND, TAKE, OP)                                                     \
  TABLA_CASE(KIND##OP):                                                                       \
    if (!applySmall(OpCode::OP, stack[top - 2], stack[top - 1], r)) goto failed;              \
    top -= 2;                                                                                 \
    TAKE(r != 0);
#define TABLA_TEST_PAIR(KIND, TAKE, OP, L, LEFT, R, RIGHT)                                    \
  TABLA_CASE(KIND##OP##L##R):                                                                 \
    if (!pairValue<OpCode::OP, Place::LEFT, Place::RIGHT>(*ip, view, r)) goto failed;         \
    TAKE(r != 0);
  TABLA_EACH_OPERATOR(TABLA_OPERATOR, _)
#undef TABLA_PAIR
#undef TABLA_OPERATOR
#undef TABLA_TEST_ON_TOP
#undef TABLA_TEST_PAIR
  // A comparison of the top of the stack with a variable or a constant, tested (a comparison
  // never fails).
#define TABLA_TEST_COMPARISON(KIND, TAKE, OP)                                                 \
  TABLA_CASE(KIND##OP##V):                                                                    \
    if (!slot(ip->right, b)) goto failed;                                                     \
    applySmall(OpCode::OP, stack[--top], b, r);                                               \
    TAKE(r != 0);                                                                             \
  TABLA_CASE(KIND##OP##K):                                                                    \
    applySmall(OpCode::OP, stack[--top], ip->rightValue, r);                                  \
    TAKE(r != 0);
#define TABLA_COMPARISON(X, OP) TABLA_BRANCH_AND_LOOP(TABLA_TEST_COMPARISON, OP)
  TABLA_EACH_COMPARISON(TABLA_COMPARISON, _)
#undef TABLA_COMPARISON
#undef TABLA_TEST_COMPARISON
  TABLA_CASE(Store):
    set(ip->into, stack[--top]);
    TABLA_NEXT;
  TABLA_CASE(Copy):  // x = y, whatever y holds: a big value is shared, not computed again
    if (!view.slots[ip->right].present) goto failed;
    if (view.slots[ip->right].v.isSmallInt()) {
      set(ip->into, view.slots[ip->right].v.integer().small());
    } else {  // both slots exist, so storing moves no slot
      store.setPlain(ip->into, view.slots[ip->right].v);
      if (logging) io.tell(Key{ip->into, false, {}}, view.slots[ip->into].v);
    }
    TABLA_NEXT;
  TABLA_CASE(Element):
    if (!element(stack[top - 1], stack[top - 1])) goto failed;
    TABLA_NEXT;
  TABLA_CASE(ElementV):
    if (!slot(ip->right, b) || __builtin_add_overflow(b, ip->leftValue, &b) ||
        !element(b, stack[top])) {
      goto failed;
    }
    ++top;
    TABLA_NEXT;
  TABLA_CASE(StoreElement): {
    std::int64_t v = stack[top - 1], i = stack[top - 2];
    if (ip->digitTail && i >= 0) goto failed;
    top -= 2;
    storeElementAndLog(io, ip->vector, i, v);
    TABLA_NEXT;
  }
  TABLA_CASE(StoreElementV): {
    std::int64_t i;
    if (!slot(ip->right, i) || __builtin_add_overflow(i, ip->leftValue, &i) ||
        (ip->digitTail && i >= 0)) {
      goto failed;
    }
    storeElementAndLog(io, ip->vector, i, stack[--top]);
    TABLA_NEXT;
  }
  // A branch on the value popped, or on a condition that its node computes.
#define TABLA_TESTS(KIND, TAKE)                                                               \
  TABLA_CASE(KIND):                                                                           \
    TAKE(stack[--top] != 0);                                                                  \
  TABLA_CASE(KIND##Test): {                                                                   \
    leave();                                                                                  \
    bool condition = conditionHolds(io, ip->condition->node, ip->condition->message);         \
    back();                                                                                   \
    reload();                                                                                 \
    TAKE(condition);                                                                          \
  }
  TABLA_TESTS(Branch, TABLA_BRANCH)
  TABLA_TESTS(Loop, TABLA_LOOP)
#undef TABLA_TESTS
  TABLA_CASE(Exec):
    leave();
    ip->node->run(io);
    back();
    reload();
    TABLA_NEXT;
  TABLA_CASE(Jump):
    TABLA_GO(ip->target);
  TABLA_CASE(End):
    TABLA_CHECK(top == 0);
    leave();
    return true;
  TABLA_CASE(Result):
    TABLA_CHECK(top == 1);
    result = stack[0];
    return true;
#if !TABLA_LABELS
  }
#endif
// A step that cannot go on: its statement runs by its node. The label is cold, so that the
// compiler lays every instruction's fast path out straight (clang takes no label attributes).
failed:
#ifndef __clang__
  __attribute__((cold));
#endif
{
  const std::size_t at = ip->resume;
  TABLA_CHECK(at >= static_cast<std::size_t>(ip - first) && at < code.size());
  TABLA_CHECK(resumesSteps(first[at].code));
  if (first[at].code == Code::Result) return false;  // an expression alone: its nodes take over
  top = 0;                                           // a statement starts on an empty stack
  leave();
  std::size_t next = fallBack(io, code, at);
  back();
  reload();
  TABLA_GO(next);
}
// clang-format on
#undef TABLA_CHECK_STEP
#undef TABLA_CASE
#undef TABLA_DISPATCH
#undef TABLA_NEXT
#undef TABLA_GO
#undef TABLA_BRANCH
#undef TABLA_LOOP
#undef TABLA_BRANCH_AND_LOOP
}
#pragma GCC diagnostic pop

}  // namespace

// The runner is this unit's own, so that the compiler may shape it for its callers here; the
// compiled expressions of the loop compiler reach it through this call.
bool runProgram(EvalIO& io, std::span<const Instr> code, std::uint32_t slots,
                std::int64_t& result) {
  return execute(io, code, slots, result);
}

LoopProgram::LoopProgram(CodeBuffer code, std::uint32_t slots)
    : code(std::move(code)), slots(slots) {
  this->code.fit();
  checkProgram(this->code, slots);
}

Val LoopProgram::run(EvalIO& io) {
  std::int64_t unused;
  execute(io, code, slots, unused);
  return Val();
}

std::string listing(std::span<const Instr> code) {
  std::string out;
  for (std::size_t at = 0; at < code.size(); ++at) {
    const Instr& s = code[at];
    const CodeInfo& i = info(s.code);
    std::string line = std::to_string(at);
    line.insert(0, 4 - std::min<std::size_t>(line.size(), 4), ' ');
    line += "  ";
    line += i.name;
    line.resize(std::max<std::size_t>(line.size() + 1, 20), ' ');
    // The operands: a variable by its name, a constant, or the value popped from the stack. The
    // fields come by reference: only the one of the operand's place holds it.
    std::string operands;
    auto operand = [&](Place p, const std::uint32_t& slot, const std::int64_t& value) {
      if (p == Place::None) return;
      if (!operands.empty()) operands += ", ";
      operands += p == Place::Slot    ? nameText(slot)
                  : p == Place::Const ? std::to_string(value)
                                      : std::string("top");
    };
    if (i.into == Place::Element || s.code == Code::Element || s.code == Code::ElementV) {
      const bool atSlot = s.code == Code::ElementV || s.code == Code::StoreElementV;
      // the element of the vector at the index popped or at a variable plus a constant; only a
      // negative index has the vector's own name as its base when that name ends in digits (see
      // wholeBase)
      line += nameText(s.vector) + "[" + (atSlot ? nameText(s.right) : "top");
      if (atSlot && s.leftValue != 0) {
        line += s.leftValue > 0
                    ? " + " + std::to_string(s.leftValue)
                    : " - " + std::to_string(0 - static_cast<std::uint64_t>(s.leftValue));
      }
      line += "]";
      if (s.digitTail) line.insert(line.size() - 1, "<0");
      if (i.into == Place::Element) line += " = top";
    } else {
      operand(i.left, s.left, s.leftValue);
      operand(i.right, s.right, s.rightValue);
      if (i.into == Place::Slot) line += nameText(s.into) + " = ";
      line += operands;
    }
    if (i.into == Place::Branch || i.into == Place::Loop) {
      if (!operands.empty()) line += ' ';
      line += s.whenTrue ? "if -> " : "unless -> ";
      line += std::to_string(s.target);
    } else if (i.into == Place::Jump) {
      line += "-> " + std::to_string(s.target);
    } else if (i.into == Place::Stack) {
      line += " (resume " + std::to_string(s.resume) + ")";
    }
    while (line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace tabla
