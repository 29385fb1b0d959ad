#include "engine/ModMachine.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "engine/ModPwhile.h"

namespace tabla {

namespace {
constexpr std::size_t kStack = 32;  // the deepest compiled expression

// Expression steps are fused as they are emitted: an operator whose right operand is a variable
// or a constant takes it directly, and each (operator, operand kind) pair is one case of the
// switch.
enum class Operand : std::uint8_t { Stack, Slot, Const };
constexpr std::uint8_t kPushSlot = 0, kPushConst = 1;
constexpr std::uint8_t opInstr(OpCode op, Operand from) {
  return static_cast<std::uint8_t>(2 + 3 * static_cast<int>(op) + static_cast<int>(from));
}
constexpr std::uint8_t kStore = 40, kBranch = 41, kTest = 42, kExec = 43, kJump = 44, kEnd = 45,
                       kResult = 46, kElement = 47, kStoreElement = 48, kCopy = 49;
// x = a op b, and a branch on a op b, for a and b variables or constants (`kinds`: 2 when a is
// a constant, 1 when b is).
constexpr std::uint8_t setInstr(OpCode op, int kinds) {
  return static_cast<std::uint8_t>(50 + 4 * static_cast<int>(op) + kinds);
}
constexpr std::uint8_t branchInstr(OpCode op, int kinds) {
  return static_cast<std::uint8_t>(100 + 4 * static_cast<int>(op) + kinds);
}
// x = (the top of the stack) op (a variable, a constant or the value below it): the last
// operator of an expression fused with the assignment that takes its value.
constexpr std::uint8_t storeInstr(OpCode op, Operand from) {
  return static_cast<std::uint8_t>(150 + 3 * static_cast<int>(op) + static_cast<int>(from));
}
// Push a op b, for a and b variables or constants (`kinds` as for setInstr).
constexpr std::uint8_t pushInstr(OpCode op, int kinds) {
  return static_cast<std::uint8_t>(190 + 4 * static_cast<int>(op) + kinds);
}
// The instructions that end a statement, which its node runs in place of when they fail.
constexpr bool isStatement(std::uint8_t code) {
  return code == kStore || code == kStoreElement || code == kCopy || (code >= 50 && code < 100) ||
         (code >= 150 && code < 190);
}

// Whether a condition holds, by its own node.
bool holds(EvalIO& io, Node* condition, const char* message) {
  std::int64_t c;
  Val v;
  if (condition->runSmall(io, c, v)) return c != 0;
  if (!v.isInt()) throwError(message);
  return true;  // an integer too big to be inline: never 0
}

TABLA_HOT std::size_t branchTarget(const Instr& s, std::size_t pc, bool condition) {
  if (condition != static_cast<bool>(s.flag)) return pc + 1;
#ifdef TABLA_FUZZ_MAX_PASSES
  if (s.base <= pc) fuzzLoopPass();  // the fuzz build only: every input must end
#endif
  return s.base;
}

// The statement that a failed step belongs to, run by its own node; the next position.
[[gnu::noinline]] std::size_t fallBack(EvalIO& io, const std::vector<Instr>& code, std::size_t at) {
  const Instr& r = code[at];
  if (isStatement(r.code)) {
    r.node->exec(io);
    return at + 1;
  }
  return branchTarget(r, at, holds(io, r.node, r.message));
}

// The variables' slots, read directly by a running program. The store has a slot for every
// variable the program names (reserved when it starts), so a read needs no bounds check.
struct SlotView {
  const Store::Plain* slots;
  TABLA_HOT bool get(std::uint32_t base, std::int64_t& out) const {
    if (!slots[base].small) return false;
    out = slots[base].v.integer().small();
    return true;
  }
};

// One more than the highest variable slot that compiled steps read.
std::uint32_t slotsRead(const std::vector<Step>& steps) {
  std::uint32_t n = 0;
  for (const Step& x : steps) {
    if (x.kind == Step::Kind::Slot) n = std::max(n, x.base + 1);
  }
  return n;
}

template <OpCode op, int kinds>
TABLA_HOT bool pairValue(const Instr& s, const SlotView& view, std::int64_t& r) {
  std::int64_t x, y;
  if constexpr ((kinds & 2) != 0) {
    x = s.leftValue;
  } else if (!view.get(s.left, x)) {
    return false;
  }
  if constexpr ((kinds & 1) != 0) {
    y = s.value;
  } else if (!view.get(s.right, y)) {
    return false;
  }
  return applySmall(op, x, y, r);
}

// x = a op b for +, - and * when an operand (or the result) is not inline: computed on the
// integers and stored as the assignment's node would store it. False for anything else (an
// undefined variable, a value that is no integer, another operator): the node runs then.
template <OpCode op, int kinds>
[[gnu::noinline]] bool setBig(EvalIO& io, const Instr& s, const SlotView& view, bool logging) {
  if constexpr (op != OpCode::Add && op != OpCode::Sub && op != OpCode::Mul) {
    return false;
  } else {
    // The slots stay where they are until the result is stored.
    auto integerAt = [&view](std::uint32_t base) -> const Integer* {
      const Store::Plain& p = view.slots[base];
      return p.present && p.v.isInt() ? &p.v.integer() : nullptr;
    };
    const Integer left = s.leftValue, right = s.value;  // the constants, when there are
    const Integer* a = (kinds & 2) != 0 ? &left : integerAt(s.left);
    const Integer* b = (kinds & 1) != 0 ? &right : integerAt(s.right);
    if (!a || !b) return false;
    Val r = IntVal(op == OpCode::Add ? *a + *b : op == OpCode::Sub ? *a - *b : *a * *b);
    if (logging) io.tell(Key{s.base, false, {}}, r);
    io.store().setPlain(s.base, std::move(r));
    return true;
  }
}

// The codes in their order, for the dispatch table below.
static_assert(opInstr(OpCode::Ge, Operand::Const) == 34 && setInstr(OpCode::Ge, 3) == 93 &&
              branchInstr(OpCode::Ge, 3) == 143 && storeInstr(OpCode::Ge, Operand::Const) == 182 &&
              pushInstr(OpCode::Ge, 3) == 233);

// Runs a program: a loop to its end (true), or an expression to its result (true, the value in
// `result`; false when a step cannot go on, and the expression's own nodes take over).
// Each instruction jumps straight to the next one's code through a table of labels (a GNU
// extension): one indirect jump per instruction, each predicted on its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
bool runProgram(EvalIO& io, const std::vector<Instr>& code, std::uint32_t slots,
                std::int64_t& result) {
  // clang-format off
#define TABLA_OPS(OP) &&op_##OP##_Stack, &&op_##OP##_Slot, &&op_##OP##_Const,
#define TABLA_SETS(OP) &&set_##OP##_0, &&set_##OP##_1, &&set_##OP##_2, &&set_##OP##_3,
#define TABLA_BRANCHES(OP) &&branch_##OP##_0, &&branch_##OP##_1, &&branch_##OP##_2, &&branch_##OP##_3,
#define TABLA_STORES(OP) &&store_##OP##_Stack, &&store_##OP##_Slot, &&store_##OP##_Const,
#define TABLA_PUSHES(OP) &&push_##OP##_0, &&push_##OP##_1, &&push_##OP##_2, &&push_##OP##_3,
#define TABLA_EACH(M) M(Add) M(Sub) M(Mul) M(Div) M(Mod) M(Eq) M(Ne) M(Lt) M(Le) M(Gt) M(Ge)
#define TABLA_NONE(N) TABLA_NONE_##N
#define TABLA_NONE_1 &&none,
#define TABLA_NONE_5 &&none, &&none, &&none, &&none, &&none,
  static const void* const labels[] = {
      &&pushSlot, &&pushConst,                                    // 0, 1
      TABLA_EACH(TABLA_OPS)                                       // 2 to 34
      TABLA_NONE(5)                                               // 35 to 39
      &&store, &&branch, &&test, &&exec, &&jump, &&end, &&result, // 40 to 46
      &&element, &&storeElement, &&copy,                          // 47 to 49
      TABLA_EACH(TABLA_SETS)                                      // 50 to 93
      TABLA_NONE(5) TABLA_NONE(1)                                 // 94 to 99
      TABLA_EACH(TABLA_BRANCHES)                                  // 100 to 143
      TABLA_NONE(5) TABLA_NONE(1)                                 // 144 to 149
      TABLA_EACH(TABLA_STORES)                                    // 150 to 182
      TABLA_NONE(5) TABLA_NONE(1) TABLA_NONE(1)                   // 183 to 189
      TABLA_EACH(TABLA_PUSHES)                                    // 190 to 233
      TABLA_NONE(5) TABLA_NONE(5) TABLA_NONE(5) TABLA_NONE(5)     // 234 to 253
      TABLA_NONE(1) TABLA_NONE(1)                                 // 254, 255
  };
  // clang-format on
  static_assert(sizeof labels / sizeof labels[0] == 256, "one label for each code");
#undef TABLA_OPS
#undef TABLA_SETS
#undef TABLA_BRANCHES
#undef TABLA_STORES
#undef TABLA_PUSHES
#undef TABLA_NONE
#undef TABLA_NONE_1
#undef TABLA_NONE_5
  std::int64_t stack[kStack];
  std::size_t top = 0;
  const Instr* const first = code.data();
  const Instr* ip = first;
  // The variables' slots, read directly; looked up again after anything that may add one.
  Store& store = io.store();
  store.reservePlain(slots);
  const bool logging = io.log().keeping();
  SlotView view{store.plainSlots()};
  auto slot = [&](std::uint32_t base, std::int64_t & out) __attribute__((always_inline)) {
    return view.get(base, out);
  };
  auto reload = [&] { view = SlotView{store.plainSlots()}; };
  auto set = [&](std::uint32_t base, std::int64_t v) __attribute__((always_inline)) {
    if (!store.replaceSmall(base, v)) [[unlikely]] {
      store.setPlain(base, v);
      reload();
    }
    if (logging) [[unlikely]]
      io.tell(Key{base, false, {}}, v);
  };
  std::int64_t b, r;
  Val element;
#define TABLA_NEXT goto* labels[(++ip)->code]
#define TABLA_GO(target)    \
  do {                      \
    ip = first + (target);  \
    goto* labels[ip->code]; \
  } while (0)
// A branch: on to the next instruction, or to the target when the condition equals the flag.
#ifdef TABLA_FUZZ_MAX_PASSES
#define TABLA_PASS() \
  if (ip->base <= static_cast<std::size_t>(ip - first)) fuzzLoopPass()  // every input must end
#else
#define TABLA_PASS()
#endif
#define TABLA_BRANCH(condition)                                 \
  do {                                                          \
    if ((condition) != static_cast<bool>(ip->flag)) TABLA_NEXT; \
    TABLA_PASS();                                               \
    TABLA_GO(ip->base);                                         \
  } while (0)
  goto* labels[ip->code];

pushSlot:
  if (!slot(ip->base, stack[top])) goto failed;
  ++top;
  TABLA_NEXT;
pushConst:
  stack[top++] = ip->value;
  TABLA_NEXT;
  // clang-format off
  // An operator on the top of the stack and on the value below it, a variable or a constant;
  // the result replaces the top or goes to the variable `left`.
#define TABLA_OP(OP)                                                                          \
  op_##OP##_Stack:                                                                            \
    --top;                                                                                    \
    if (!applySmall(OpCode::OP, stack[top - 1], stack[top], stack[top - 1])) goto failed;     \
    TABLA_NEXT;                                                                               \
  op_##OP##_Slot:                                                                             \
    if (!slot(ip->base, b) || !applySmall(OpCode::OP, stack[top - 1], b, stack[top - 1]))     \
      goto failed;                                                                            \
    TABLA_NEXT;                                                                               \
  op_##OP##_Const:                                                                            \
    if (!applySmall(OpCode::OP, stack[top - 1], ip->value, stack[top - 1])) goto failed;      \
    TABLA_NEXT;                                                                               \
  store_##OP##_Stack:                                                                         \
    if (!applySmall(OpCode::OP, stack[top - 2], stack[top - 1], r)) goto failed;              \
    top -= 2;                                                                                 \
    set(ip->left, r);                                                                         \
    TABLA_NEXT;                                                                               \
  store_##OP##_Slot:                                                                          \
    if (!slot(ip->base, b) || !applySmall(OpCode::OP, stack[top - 1], b, r)) goto failed;     \
    --top;                                                                                    \
    set(ip->left, r);                                                                         \
    TABLA_NEXT;                                                                               \
  store_##OP##_Const:                                                                         \
    if (!applySmall(OpCode::OP, stack[top - 1], ip->value, r)) goto failed;                   \
    --top;                                                                                    \
    set(ip->left, r);                                                                         \
    TABLA_NEXT;
  TABLA_EACH(TABLA_OP)
#undef TABLA_OP
  // An operator on two variables or constants, assigned, branched on or pushed.
#define TABLA_PAIR(OP, K)                                                                     \
  set_##OP##_##K:                                                                             \
    if (pairValue<OpCode::OP, K>(*ip, view, r)) {                                             \
      set(ip->base, r);                                                                       \
    } else if (!setBig<OpCode::OP, K>(io, *ip, view, logging)) {                              \
      goto failed;                                                                            \
    }                                                                                         \
    TABLA_NEXT;                                                                               \
  branch_##OP##_##K:                                                                          \
    if (!pairValue<OpCode::OP, K>(*ip, view, r)) goto failed;                                 \
    TABLA_BRANCH(r != 0);                                                                     \
  push_##OP##_##K:                                                                            \
    if (!pairValue<OpCode::OP, K>(*ip, view, stack[top])) goto failed;                        \
    ++top;                                                                                    \
    TABLA_NEXT;
#define TABLA_PAIRS(OP) TABLA_PAIR(OP, 0) TABLA_PAIR(OP, 1) TABLA_PAIR(OP, 2) TABLA_PAIR(OP, 3)
  TABLA_EACH(TABLA_PAIRS)
#undef TABLA_PAIRS
#undef TABLA_PAIR
  // clang-format on
#undef TABLA_EACH
store:
  set(ip->base, stack[--top]);
  TABLA_NEXT;
copy:  // x = y, whatever y holds: a big value is shared, not computed again
  if (!view.slots[ip->right].present) goto failed;
  if (view.slots[ip->right].v.isSmallInt()) {
    set(ip->base, view.slots[ip->right].v.integer().small());
  } else {  // both slots exist, so storing moves no slot
    store.setPlain(ip->base, view.slots[ip->right].v);
    if (logging) io.tell(Key{ip->base, false, {}}, view.slots[ip->base].v);
  }
  TABLA_NEXT;
element:  // an element whose key is (name, index): see wholeBase
  if ((ip->flag && stack[top - 1] >= 0) ||
      store.findElement(ip->base, stack[top - 1], stack[top - 1], element) != Store::Found::Small) {
    goto failed;
  }
  TABLA_NEXT;
storeElement : {
  std::int64_t v = stack[top - 1], i = stack[top - 2];
  if (ip->flag && i >= 0) goto failed;
  top -= 2;
  store.setElement(ip->base, i, v);
  if (logging) [[unlikely]]
    io.tell(Key{ip->base, true, i}, v);
  TABLA_NEXT;
}
branch:
  TABLA_BRANCH(stack[--top] != 0);
test : {
  bool condition = holds(io, ip->node, ip->message);
  reload();
  TABLA_BRANCH(condition);
}
exec:
  ip->node->exec(io);
  reload();
  TABLA_NEXT;
jump:
  TABLA_PASS();
  TABLA_GO(ip->base);
end:
  return true;
result:
  result = stack[0];
  return true;
none:
  __builtin_unreachable();
failed : {
  const std::size_t at = ip->resume;
  if (!first[at].node) return false;  // an expression alone: its nodes take over
  top = 0;                            // a statement starts on an empty stack
  std::size_t next = fallBack(io, code, at);
  reload();
  TABLA_GO(next);
}
#undef TABLA_NEXT
#undef TABLA_GO
#undef TABLA_PASS
#undef TABLA_BRANCH
}
#pragma GCC diagnostic pop

// A whole loop, compiled; it yields 0, as every loop does.
struct LoopProgram final : Node {
  LoopProgram(std::vector<Instr> code, std::uint32_t slots) : code(std::move(code)), slots(slots) {}
  std::vector<Instr> code;
  std::uint32_t slots;
  Val run(EvalIO& io) override {
    exec(io);
    return Val();
  }
  void exec(EvalIO& io) override {
    std::int64_t unused;
    runProgram(io, code, slots, unused);
  }
};

// An expression of two or more operators, run as steps in one call; anything the steps cannot
// do runs the expression's own nodes from the start.
struct Compiled final : Node {
  Compiled(std::vector<Instr> code, std::uint32_t slots, Action tree)
      : code(std::move(code)), slots(slots), tree(tree) {}
  std::vector<Instr> code;
  std::uint32_t slots;
  Action tree;
  bool fast(EvalIO& io, std::int64_t& out) const { return runProgram(io, code, slots, out); }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    return fast(io, out) || tree->runSmall(io, out, other);
  }
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val other;
    return runSmall(io, out, other) ? IntVal(out) : other;
  }
  bool compileInto(std::vector<Step>& more) override { return tree->compileInto(more); }
  Node* assignedTo(const Key& key) override;
};

// key = a compiled expression, in one node.
struct AssignCompiled final : Node {
  AssignCompiled(const Key& key, Compiled* e) : key(key), e(e) {}
  Key key;
  Compiled* e;
  void exec(EvalIO& io) override {
    std::int64_t out;
    if (!e->fast(io, out)) {
      run(io);
      return;
    }
    io.store().setPlain(key.base, out);
    io.tell(key, out);
  }
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val other;
    if (!e->runSmall(io, out, other)) return storeAndLog(io, key, std::move(other));
    io.store().setPlain(key.base, out);
    io.tell(key, out);
    return IntVal(out);
  }
  bool compileStatement(MachineBuilder& b) override { return b.assign(key, e, this); }
};

Node* Compiled::assignedTo(const Key& key) {
  return makeAction<AssignCompiled>(key, this);
}

// An operator on two operands of which at least one is a variable, as one instruction (its
// code, operands and resume point set; the caller sets what takes the value); false otherwise.
bool pair(const std::vector<Step>& steps, std::uint8_t (*code)(OpCode, int), Instr& out) {
  if (steps.size() != 3 || steps[2].kind != Step::Kind::Op) return false;
  const Step& a = steps[0];
  const Step& b = steps[1];
  auto operand = [](const Step& x) {
    return x.kind == Step::Kind::Slot || x.kind == Step::Kind::Const;
  };
  if (!operand(a) || !operand(b)) return false;
  bool constA = a.kind == Step::Kind::Const, constB = b.kind == Step::Kind::Const;
  if (constA && constB) return false;
  out.code = code(steps[2].op, (constA ? 2 : 0) + (constB ? 1 : 0));
  out.left = a.base;
  out.leftValue = a.value;
  out.right = b.base;
  out.value = b.value;
  return true;
}

// a op (e), for a variable or constant a and a commutative op, as (e) op a: the operator then
// takes a directly. Reading a variable has no effect, so the order of the reads does not matter
// (a failed step runs the expression's own nodes, in their order).
std::vector<Step> commuted(const std::vector<Step>& steps) {
  if (steps.size() < 4) return steps;
  const Step& a = steps.front();
  const Step& op = steps.back();
  bool operand = a.kind == Step::Kind::Slot || a.kind == Step::Kind::Const;
  bool commutative = op.kind == Step::Kind::Op && (op.op == OpCode::Add || op.op == OpCode::Mul ||
                                                   op.op == OpCode::Eq || op.op == OpCode::Ne);
  if (!operand || !commutative) return steps;
  // The right operand is the shortest tail before the operator that is a whole expression; the
  // left one is a alone when that tail begins at the second step.
  std::size_t need = 1, start = steps.size() - 1;
  while (need > 0) {
    --start;
    if (steps[start].kind == Step::Kind::Op) {
      ++need;
    } else if (steps[start].kind != Step::Kind::Element) {  // an element step takes its index
      --need;
    }
  }
  if (start != 1) return steps;
  std::vector<Step> out(steps.begin() + 1, steps.end() - 1);
  out.push_back(a);
  out.push_back(op);
  return out;
}

// The steps of one or more expressions, fused; false when they are too deep.
bool fuse(const std::vector<Step>& steps, std::vector<Instr>& out) {
  std::size_t depth = 0, deepest = 0;
  for (const Step& s : steps) {
    if (s.kind != Step::Kind::Element) depth = s.kind == Step::Kind::Op ? depth - 1 : depth + 1;
    deepest = std::max(deepest, depth);
  }
  if (deepest > kStack) return false;
  std::size_t first = out.size();
  for (const Step& s : steps) {
    if (s.kind == Step::Kind::Slot) {
      out.push_back({kPushSlot, 0, s.base, 0, 0, nullptr, nullptr});
    } else if (s.kind == Step::Kind::Const) {
      out.push_back({kPushConst, 0, 0, 0, s.value, nullptr, nullptr});
    } else if (s.kind == Step::Kind::Element) {
      out.push_back({kElement, static_cast<std::uint8_t>(s.value), s.base, 0, 0, nullptr, nullptr});
    } else if (out.size() > first && out.back().code == kPushSlot) {
      out.back().code = opInstr(s.op, Operand::Slot);
    } else if (out.size() > first && out.back().code == kPushConst) {
      out.back().code = opInstr(s.op, Operand::Const);
    } else {
      out.push_back({opInstr(s.op, Operand::Stack), 0, 0, 0, 0, nullptr, nullptr});
    }
    // A variable or constant pushed and then operated on with another: one instruction.
    std::size_t n = out.size();
    if (s.kind == Step::Kind::Op && n >= first + 2 &&
        out[n - 1].code != opInstr(s.op, Operand::Stack) &&
        (out[n - 2].code == kPushSlot || out[n - 2].code == kPushConst)) {
      Instr& a = out[n - 2];
      const Instr& o = out[n - 1];
      bool constA = a.code == kPushConst, constB = o.code == opInstr(s.op, Operand::Const);
      a.left = a.base;
      a.leftValue = a.value;
      a.right = o.base;
      a.value = o.value;
      a.code = pushInstr(s.op, (constA ? 2 : 0) + (constB ? 1 : 0));
      out.pop_back();
    }
  }
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

Action MachineBuilder::expression(Action e) {
  std::vector<Step> steps;
  return e->compileInto(steps) ? expression(e, steps, 0) : e;
}

Action MachineBuilder::expression(Action tree, const std::vector<Step>& all, std::size_t from) {
  if (typeid(*tree) == typeid(Compiled)) return tree;  // Compiled is final
  std::vector<Step> steps(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  std::vector<Instr> code;
  if (!fuse(commuted(steps), code)) return tree;
  std::size_t ops = 0;
  for (const Instr& s : code) ops += s.code >= 2;
  if (ops < 2) return tree;  // one operator is a node of its own already
  code.push_back({kResult, 0, 0, 0, 0, nullptr, nullptr});
  for (Instr& s : code) s.resume = static_cast<std::uint32_t>(code.size() - 1);
  return makeAction<Compiled>(std::move(code), slotsRead(steps), tree);
}

void MachineBuilder::end(std::size_t first) {
  for (std::size_t i = first; i + 1 < code_.size(); ++i) {
    code_[i].resume = static_cast<std::uint32_t>(code_.size() - 1);
  }
}

void MachineBuilder::statement(Action s) {
  if (s->compileStatement(*this)) return;
  code_.push_back({kExec, 0, 0, 0, 0, s, nullptr});
}

bool MachineBuilder::assign(const Key& key, Action e, Node* node) {
  std::vector<Step> steps;
  if (key.indexed || !e->compileInto(steps)) return false;
  Instr one{0, 0, key.base, static_cast<std::uint32_t>(here()), 0, node, nullptr};
  if (steps.size() == 1 && steps[0].kind == Step::Kind::Slot) {
    one.code = kCopy;
    one.right = steps[0].base;
    code_.push_back(one);
  } else if (pair(steps, setInstr, one)) {
    code_.push_back(one);
  } else {
    std::size_t first = here();
    if (!fuse(commuted(steps), code_)) return false;
    Instr& last = code_.back();
    if (last.code >= opInstr(OpCode::Add, Operand::Stack) &&
        last.code <= opInstr(OpCode::Ge, Operand::Const)) {
      // The last operator stores its result itself; it fails as the statement's end.
      int op = (last.code - 2) / 3, from = (last.code - 2) % 3;
      last.code = storeInstr(static_cast<OpCode>(op), static_cast<Operand>(from));
      last.left = key.base;
      last.node = node;
      last.resume = static_cast<std::uint32_t>(here() - 1);
    } else {
      code_.push_back({kStore, 0, key.base, 0, 0, node, nullptr});
    }
    end(first);
  }
  slots_ = std::max({slots_, slotsRead(steps), key.base + 1});
  ++compiled_;
  return true;
}

bool MachineBuilder::assignElement(const VectorName& vector, Action i, Action e, Node* node) {
  std::vector<Step> index, value;
  if (!i->compileInto(index) || !e->compileInto(value)) return false;
  std::vector<Step> steps = commuted(index);
  for (const Step& s : commuted(value)) steps.push_back(s);
  std::size_t first = here();
  if (!fuse(steps, code_)) return false;
  // The store itself may fail too (a key that is not (name, index)): it resumes at itself.
  code_.push_back({kStoreElement, vector.digitTail, vector.whole,
                   static_cast<std::uint32_t>(here()), 0, node, nullptr});
  end(first);
  slots_ = std::max(slots_, slotsRead(steps));
  ++compiled_;
  return true;
}

std::size_t MachineBuilder::branch(Action c, bool whenTrue, const char* message) {
  std::vector<Step> steps;
  bool compiled = c->compileInto(steps);
  Instr one{0, whenTrue, 0, static_cast<std::uint32_t>(here()), 0, c, message};
  if (compiled && pair(steps, branchInstr, one)) {
    code_.push_back(one);
  } else {
    std::size_t first = here();
    compiled = compiled && fuse(commuted(steps), code_);
    code_.resize(compiled ? code_.size() : first);
    code_.push_back({compiled ? kBranch : kTest, whenTrue, 0, 0, 0, c, message});
    if (compiled) end(first);
  }
  if (compiled) {
    slots_ = std::max(slots_, slotsRead(steps));
    ++compiled_;
  }
  return here() - 1;
}

std::size_t MachineBuilder::jump() {
  code_.push_back({kJump, 0, 0, 0, 0, nullptr, nullptr});
  return here() - 1;
}

void MachineBuilder::jumpTo(std::size_t target) {
  patch(jump(), target);
}

void MachineBuilder::loop(Action c, bool untilTrue, const char* message, Action body) {
  // The test before the first pass, then the body, then the test again, which jumps back to
  // the body: one instruction less per pass than a jump back to the first test.
  std::size_t exit = branch(c, untilTrue, message);
  std::size_t start = here();
  statement(body);
  patch(branch(c, !untilTrue, message), start);
  patch(exit, here());
}

Node* MachineBuilder::compileLoop(Node* loop) {
  MachineBuilder b;
  loop->compileStatement(b);
  if (b.compiled_ == 0) return nullptr;
  b.code_.push_back({kEnd, 0, 0, 0, 0, nullptr, nullptr});
  return makeAction<LoopProgram>(std::move(b.code_), b.slots_);
}

}  // namespace tabla
