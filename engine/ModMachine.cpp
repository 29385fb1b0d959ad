#include "engine/ModMachine.h"

#include <algorithm>
#include <utility>

#include "engine/ModPlet.h"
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
constexpr bool isSet(std::uint8_t code) {
  return code >= 50 && code < 100;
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
  if (r.code == kStore || r.code == kStoreElement || r.code == kCopy || isSet(r.code)) {
    r.node->exec(io);
    return at + 1;
  }
  return branchTarget(r, at, holds(io, r.node, r.message));
}

// The variables' slots, read directly by a running loop.
struct SlotView {
  const Store::Plain* slots;
  std::size_t count;
  TABLA_HOT bool get(std::uint32_t base, std::int64_t& out) const {
    if (base >= count || !slots[base].present || !slots[base].v.isSmallInt()) return false;
    out = slots[base].v.integer().small();
    return true;
  }
};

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

// Runs a program: a loop to its end (true), or an expression to its result (true, the value in
// `result`; false when a step cannot go on, and the expression's own nodes take over).
bool runProgram(EvalIO& io, const std::vector<Instr>& code, std::int64_t& result) {
  std::int64_t stack[kStack];
  std::size_t top = 0, pc = 0;
  // The variables' slots, read directly; looked up again after anything that may add one.
  const Store& store = io.store();
  SlotView view{store.plainSlots(), store.plainCount()};
  auto slot = [&](std::uint32_t base, std::int64_t & out) __attribute__((always_inline)) {
    return view.get(base, out);
  };
  auto reload = [&] { view = SlotView{store.plainSlots(), store.plainCount()}; };
  auto set = [&](std::uint32_t base, std::int64_t v) __attribute__((always_inline)) {
    io.store().setPlain(base, v);
    if (io.log().keeping()) [[unlikely]]
      io.tell(Key{base, false, {}}, v);
    if (base >= view.count) [[unlikely]]
      reload();
  };
  std::int64_t b, r;
  Val element;
  for (;;) {
    const Instr& s = code[pc];
    switch (s.code) {
      case kPushSlot:
        if (!slot(s.base, stack[top])) goto failed;
        ++top;
        ++pc;
        continue;
      case kPushConst:
        stack[top++] = s.value;
        ++pc;
        continue;
#define TABLA_OP_CASES(OP)                                                                \
  case opInstr(OpCode::OP, Operand::Stack):                                               \
    --top;                                                                                \
    if (!applySmall(OpCode::OP, stack[top - 1], stack[top], stack[top - 1])) goto failed; \
    ++pc;                                                                                 \
    continue;                                                                             \
  case opInstr(OpCode::OP, Operand::Slot):                                                \
    if (!slot(s.base, b) || !applySmall(OpCode::OP, stack[top - 1], b, stack[top - 1]))   \
      goto failed;                                                                        \
    ++pc;                                                                                 \
    continue;                                                                             \
  case opInstr(OpCode::OP, Operand::Const):                                               \
    if (!applySmall(OpCode::OP, stack[top - 1], s.value, stack[top - 1])) goto failed;    \
    ++pc;                                                                                 \
    continue;
        TABLA_OP_CASES(Add)
        TABLA_OP_CASES(Sub)
        TABLA_OP_CASES(Mul)
        TABLA_OP_CASES(Div)
        TABLA_OP_CASES(Mod)
        TABLA_OP_CASES(Eq)
        TABLA_OP_CASES(Ne)
        TABLA_OP_CASES(Lt)
        TABLA_OP_CASES(Le)
        TABLA_OP_CASES(Gt)
        TABLA_OP_CASES(Ge)
#undef TABLA_OP_CASES
      case kStore:
        set(s.base, stack[--top]);
        ++pc;
        continue;
      case kCopy: {  // x = y, whatever y holds: a big value is shared, not computed again
        if (s.right >= view.count || !view.slots[s.right].present) goto failed;
        const Val& y = view.slots[s.right].v;
        if (y.isSmallInt()) {
          set(s.base, y.integer().small());
        } else {
          Val v = y;  // the store may move its slots
          io.store().setPlain(s.base, v);
          io.tell(Key{s.base, false, {}}, v);
          reload();
        }
        ++pc;
        continue;
      }
      case kElement:  // an element whose key is (name, index): see wholeBase
        if ((s.flag && stack[top - 1] >= 0) ||
            store.findElement(s.base, stack[top - 1], stack[top - 1], element) !=
                Store::Found::Small) {
          goto failed;
        }
        ++pc;
        continue;
      case kStoreElement: {
        std::int64_t v = stack[top - 1], i = stack[top - 2];
        if (s.flag && i >= 0) goto failed;
        top -= 2;
        io.store().setElement(s.base, i, v);
        if (io.log().keeping()) [[unlikely]]
          io.tell(Key{s.base, true, i}, v);
        ++pc;
        continue;
      }
#define TABLA_PAIR(OP, K)                                   \
  case setInstr(OpCode::OP, K):                             \
    if (!pairValue<OpCode::OP, K>(s, view, r)) goto failed; \
    set(s.base, r);                                         \
    ++pc;                                                   \
    continue;                                               \
  case branchInstr(OpCode::OP, K):                          \
    if (!pairValue<OpCode::OP, K>(s, view, r)) goto failed; \
    pc = branchTarget(s, pc, r != 0);                       \
    continue;
#define TABLA_PAIRS(OP) TABLA_PAIR(OP, 0) TABLA_PAIR(OP, 1) TABLA_PAIR(OP, 2) TABLA_PAIR(OP, 3)
        TABLA_PAIRS(Add)
        TABLA_PAIRS(Sub)
        TABLA_PAIRS(Mul)
        TABLA_PAIRS(Div)
        TABLA_PAIRS(Mod)
        TABLA_PAIRS(Eq)
        TABLA_PAIRS(Ne)
        TABLA_PAIRS(Lt)
        TABLA_PAIRS(Le)
        TABLA_PAIRS(Gt)
        TABLA_PAIRS(Ge)
#undef TABLA_PAIRS
#undef TABLA_PAIR
      case kBranch:
        pc = branchTarget(s, pc, stack[--top] != 0);
        continue;
      case kTest:
        pc = branchTarget(s, pc, holds(io, s.node, s.message));
        reload();
        continue;
      case kExec:
        s.node->exec(io);
        reload();
        ++pc;
        continue;
      case kJump:
#ifdef TABLA_FUZZ_MAX_PASSES
        if (s.base <= pc) fuzzLoopPass();  // the fuzz build only: every input must end
#endif
        pc = s.base;
        continue;
      case kEnd:
        return true;
      case kResult:
        result = stack[0];
        return true;
    }
  failed:
    if (!code[s.resume].node) return false;  // an expression alone: its nodes take over
    top = 0;                                 // a statement starts on an empty stack
    pc = fallBack(io, code, s.resume);
    reload();
  }
}

// A whole loop, compiled; it yields 0, as every loop does.
struct LoopProgram final : Node {
  explicit LoopProgram(std::vector<Instr> code) : code(std::move(code)) {}
  std::vector<Instr> code;
  Val run(EvalIO& io) override {
    exec(io);
    return Val();
  }
  void exec(EvalIO& io) override {
    std::int64_t unused;
    runProgram(io, code, unused);
  }
};

// An expression of two or more operators, run as steps in one call; anything the steps cannot
// do runs the expression's own nodes from the start.
struct Compiled final : Node {
  Compiled(std::vector<Instr> code, Action tree) : code(std::move(code)), tree(tree) {}
  std::vector<Instr> code;
  Action tree;
  bool fast(EvalIO& io, std::int64_t& out) const { return runProgram(io, code, out); }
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
  }
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

Node* MachineBuilder::expression(Action e) {
  std::vector<Step> steps;
  std::vector<Instr> code;
  if (!e->compileInto(steps) || !fuse(commuted(steps), code)) return nullptr;
  std::size_t ops = 0;
  for (const Instr& s : code) ops += s.code >= 2;
  if (ops < 2) return nullptr;  // one operator is a node of its own already
  code.push_back({kResult, 0, 0, 0, 0, nullptr, nullptr});
  for (Instr& s : code) s.resume = static_cast<std::uint32_t>(code.size() - 1);
  return makeAction<Compiled>(std::move(code), e);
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
    code_.push_back({kStore, 0, key.base, 0, 0, node, nullptr});
    end(first);
  }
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
  if (compiled) ++compiled_;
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
  return makeAction<LoopProgram>(std::move(b.code_));
}

}  // namespace tabla
