#include "engine/ModChain.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tabla {

namespace {
constexpr std::size_t kNested = 32;
constexpr std::size_t kStack = 32;  // the deepest compiled expression

// An expression of variables, constants and two or more operators, run as steps over inline
// integers in one call; anything else (a value that is not inline, an overflow, a zero divisor,
// an undefined variable) runs the expression's own nodes from the start, which reading
// variables and constants allows.
//
// The steps are fused on the way in: an operator whose right operand is a variable or a
// constant takes it directly, and each (operator, operand kind) pair is one case of the switch.
enum class Operand : std::uint8_t { Stack, Slot, Const };
constexpr std::uint8_t kPushSlot = 0, kPushConst = 1;
constexpr std::uint8_t opInstr(OpCode op, Operand from) {
  return static_cast<std::uint8_t>(2 + 3 * static_cast<int>(op) + static_cast<int>(from));
}
struct Instr {
  std::uint8_t code;
  std::uint32_t base;
  std::int64_t value;
};

TABLA_HOT bool slotSmall(EvalIO& io, std::uint32_t base, std::int64_t& out) {
  const Val* v = io.store().plain(base);
  if (!v || !v->isSmallInt()) return false;
  out = v->integer().small();
  return true;
}

struct Compiled final : Node {
  Compiled(const std::vector<Step>& code, Action tree) : tree(tree) {
    for (const Step& s : code) {
      if (s.kind == Step::Kind::Slot) {
        instrs.push_back({kPushSlot, s.base, 0});
      } else if (s.kind == Step::Kind::Const) {
        instrs.push_back({kPushConst, 0, s.value});
      } else if (instrs.back().code == kPushSlot) {
        instrs.back().code = opInstr(s.op, Operand::Slot);
      } else if (instrs.back().code == kPushConst) {
        instrs.back().code = opInstr(s.op, Operand::Const);
      } else {
        instrs.push_back({opInstr(s.op, Operand::Stack), 0, 0});
      }
    }
  }
  std::vector<Instr> instrs;
  Action tree;

  bool fast(EvalIO& io, std::int64_t& out) const {
    std::int64_t stack[kStack];
    std::size_t top = 0;
    std::int64_t b;
    for (const Instr& s : instrs) {
      switch (s.code) {
        case kPushSlot:
          if (!slotSmall(io, s.base, stack[top])) return false;
          ++top;
          break;
        case kPushConst:
          stack[top++] = s.value;
          break;
#define TABLA_OP_CASES(OP)                                                                       \
  case opInstr(OpCode::OP, Operand::Stack):                                                      \
    --top;                                                                                       \
    if (!applySmall(OpCode::OP, stack[top - 1], stack[top], stack[top - 1])) return false;       \
    break;                                                                                       \
  case opInstr(OpCode::OP, Operand::Slot):                                                       \
    if (!slotSmall(io, s.base, b) || !applySmall(OpCode::OP, stack[top - 1], b, stack[top - 1])) \
      return false;                                                                              \
    break;                                                                                       \
  case opInstr(OpCode::OP, Operand::Const):                                                      \
    if (!applySmall(OpCode::OP, stack[top - 1], s.value, stack[top - 1])) return false;          \
    break;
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
        default:
          return false;
      }
    }
    out = stack[0];
    return true;
  }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    return fast(io, out) || tree->runSmall(io, out, other);
  }
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val other;
    return runSmall(io, out, other) ? IntVal(out) : other;
  }
  bool compileInto(std::vector<Step>& more) override {
    return tree->compileInto(more);
  }
  Node* assignedTo(const Key& key) override;
};

// x = a compiled expression, in one node.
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
};

Node* Compiled::assignedTo(const Key& key) {
  return makeAction<AssignCompiled>(key, this);
}

// The compiled form of an expression with two or more operators, or the expression itself.
Action compiled(Action e) {
  std::vector<Step> code;
  if (!e->compileInto(code) || code.size() < 5) return e;
  std::size_t depth = 0, deepest = 0;
  for (const Step& s : code) {
    depth = s.kind == Step::Kind::Op ? depth - 1 : depth + 1;
    deepest = std::max(deepest, depth);
  }
  if (deepest > kStack) return e;
  return makeAction<Compiled>(code, e);
}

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
    return compiled(acc);
  }
};
}  // namespace

Action chainAction(const Operator& op, Action left, Action right) {
  // The accumulated left operand of a fold is used nowhere else, so a chain on the left takes
  // the new operator itself: op2(op1(a, b), c) runs a, b, op1, c, op2 either way.
  if (auto* c = dynamic_cast<Chain*>(left)) {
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
