#include "engine/LoopCompiler.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <typeinfo>
#include <utility>

#include "engine/Machine.h"
#include "engine/MachineChecks.h"
#include "engine/ModParser.h"

namespace tabla {

namespace {

// The instruction of each operator, operand places and result place, from the list.
constexpr std::size_t kOperators = static_cast<std::size_t>(OpCode::None);
constexpr std::size_t kOperands = static_cast<std::size_t>(Place::Const) + 1;
constexpr std::size_t kResults = static_cast<std::size_t>(Place::End) + 1;
constexpr std::size_t shape(OpCode op, Place left, Place right, Place into) {
  return ((static_cast<std::size_t>(op) * kOperands + static_cast<std::size_t>(left)) * kOperands +
          static_cast<std::size_t>(right)) *
             kResults +
         static_cast<std::size_t>(into);
}
constexpr Code kNoCode = static_cast<Code>(65535);
constexpr auto kByShape = [] {
  std::array<Code, kOperators * kOperands * kOperands * kResults> table{};
  table.fill(kNoCode);
  for (std::size_t c = 0; c < kCodes; ++c) {
    const CodeInfo& i = kCodeInfo[c];
    if (i.op != OpCode::None) table[shape(i.op, i.left, i.right, i.into)] = static_cast<Code>(c);
  }
  return table;
}();
static_assert(kCodes < 65535, "kNoCode is no instruction");

// The instruction that applies op to operands in `left` and `right` and puts the result `into`;
// the list holds every one that the compiler asks for.
Code codeFor(OpCode op, Place left, Place right, Place into) {
  return kByShape[shape(op, left, right, into)];
}
// Whether the list holds an instruction of that shape.
bool hasCode(OpCode op, Place left, Place right, Place into) {
  return codeFor(op, left, right, into) != kNoCode;
}

// A new instruction of code c at the end of `code`, its other fields at their defaults. It is
// built in place: GCC keeps an instruction built apart (it holds a union) in the frame of the
// function that appends it, and statement() and loop() stay on the stack for every level of
// nested loops while the innermost compiles.
Instr& emit(CodeBuffer& code, Code c) {
  Instr& s = code.emplace_back();
  s.code = c;
  return s;
}

// A new instruction of code c that ends a statement: it resumes at itself, and `node` runs in
// place of the statement's failed steps.
Instr& emitEnd(CodeBuffer& code, Code c, Node* node) {
  Instr& s = emit(code, c);
  s.resume = static_cast<std::uint32_t>(code.size() - 1);
  s.node = node;
  return s;
}

// Where a pushing instruction (PushV, PushK) has its operand.
Place pushed(const Instr& s) {
  return s.code == Code::PushV ? Place::Slot : s.code == Code::PushK ? Place::Const : Place::None;
}

// Whether a pushing instruction pushes a variable plus a constant (the variable alone, its sum
// with a constant, or its difference with one that can be negated): the variable and the
// constant.
bool atSlotPlus(const Instr& s, std::uint32_t& slot, std::int64_t& offset) {
  switch (s.code) {
    case Code::PushV:
      slot = s.right, offset = 0;
      return true;
    case Code::PushAddVK:
      slot = s.left, offset = s.rightValue;
      return true;
    case Code::PushAddKV:
      slot = s.right, offset = s.leftValue;
      return true;
    case Code::PushSubVK:
      slot = s.left, offset = -s.rightValue;
      return s.rightValue != INT64_MIN;
    default:
      return false;
  }
}

// One more than the highest variable slot that compiled steps read.
std::uint32_t slotsRead(const std::vector<Step>& steps) {
  std::uint32_t n = 0;
  for (const Step& x : steps) {
    if (x.kind == Step::Kind::Slot) n = std::max(n, x.base + 1);
  }
  return n;
}

// An operand in `p` (a variable or a constant) taken from a step, into the instruction's field of
// that place.
void setOperand(Place p, std::uint32_t& slot, std::int64_t& value, const Step& x) {
  if (p == Place::Slot) {
    slot = x.base;
  } else {
    value = x.value;
  }
}

// An operator on two operands of which at least one is a variable, as one instruction putting
// its result `into` (its code and operands set; the caller sets what takes the value and where
// it resumes); false otherwise.
bool pair(const std::vector<Step>& steps, Place into, Instr& out) {
  if (steps.size() != 3 || steps[2].kind != Step::Kind::Op) return false;
  const Step& a = steps[0];
  const Step& b = steps[1];
  auto operand = [](const Step& x) {
    return x.kind == Step::Kind::Slot    ? Place::Slot
           : x.kind == Step::Kind::Const ? Place::Const
                                         : Place::None;
  };
  Place left = operand(a), right = operand(b);
  if (left == Place::None || right == Place::None) return false;
  if (left == Place::Const && right == Place::Const) return false;
  out.code = codeFor(steps[2].op, left, right, into);
  setOperand(left, out.left, out.leftValue, a);
  setOperand(right, out.right, out.rightValue, b);
  return true;
}

// The comparison that holds of b and a when op holds of a and b (a < b as b > a); None for an
// operator that is no ordering.
OpCode mirrored(OpCode op) {
  switch (op) {
    case OpCode::Lt:
      return OpCode::Gt;
    case OpCode::Le:
      return OpCode::Ge;
    case OpCode::Gt:
      return OpCode::Lt;
    case OpCode::Ge:
      return OpCode::Le;
    default:
      return OpCode::None;
  }
}

// a op (e), for a variable or constant a and a commutative op, as (e) op a, and an ordering
// a < (e) as (e) > a: the operator then takes a directly. Reading a variable has no effect, so
// the order of the reads does not matter (a failed step runs the expression's own nodes, in
// their order).
std::vector<Step> commuted(const std::vector<Step>& steps) {
  if (steps.size() < 4) return steps;
  const Step& a = steps.front();
  Step op = steps.back();
  bool operand = a.kind == Step::Kind::Slot || a.kind == Step::Kind::Const;
  bool commutative = op.kind == Step::Kind::Op && (op.op == OpCode::Add || op.op == OpCode::Mul ||
                                                   op.op == OpCode::Eq || op.op == OpCode::Ne);
  if (op.kind == Step::Kind::Op && mirrored(op.op) != OpCode::None) {
    op.op = mirrored(op.op);
    commutative = true;
  }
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

// The steps of one or more expressions, fused as they are emitted: an operator whose right
// operand is a variable or a constant takes it directly, and one whose operands both are takes
// them both; false when the steps are too deep.
bool fuse(const std::vector<Step>& steps, CodeBuffer& out) {
  std::size_t depth = 0, deepest = 0;
  for (const Step& s : steps) {
    if (s.kind != Step::Kind::Element) depth = s.kind == Step::Kind::Op ? depth - 1 : depth + 1;
    deepest = std::max(deepest, depth);
  }
  if (deepest > kStackDepth) return false;
  std::size_t first = out.size();
  for (const Step& s : steps) {
    if (s.kind == Step::Kind::Slot) {
      emit(out, Code::PushV).right = s.base;
      continue;
    }
    if (s.kind == Step::Kind::Const) {
      emit(out, Code::PushK).rightValue = s.value;
      continue;
    }
    if (s.kind == Step::Kind::Element) {
      // The element at a variable, or at a variable plus or minus a constant (w[j], w[j + 1]),
      // takes its index directly.
      std::uint32_t slot = 0;
      std::int64_t offset = 0;
      bool atSlot = out.size() > first && atSlotPlus(out.back(), slot, offset);
      Instr& e = atSlot ? out.back() : emit(out, Code::Element);
      e.code = atSlot ? Code::ElementV : Code::Element;
      e.right = slot;
      e.leftValue = offset;
      e.vector = s.base;
      e.digitTail = s.value != 0;
      continue;
    }
    Place right = out.size() > first ? pushed(out.back()) : Place::None;
    if (right == Place::None) {
      emit(out, codeFor(s.op, Place::Stack, Place::Stack, Place::Stack));
      continue;
    }
    out.back().code = codeFor(s.op, Place::Stack, right, Place::Stack);
    // A variable or constant pushed and then operated on with another: one instruction.
    std::size_t n = out.size();
    Place left = n >= first + 2 ? pushed(out[n - 2]) : Place::None;
    if (left != Place::None) {
      Instr& a = out[n - 2];
      const Instr& o = out[n - 1];
      if (left == Place::Slot) {
        a.left = a.right;
      } else {
        a.leftValue = a.rightValue;
      }
      if (right == Place::Slot) {
        a.right = o.right;
      } else {
        a.rightValue = o.rightValue;
      }
      a.code = codeFor(s.op, left, right, Place::Stack);
      out.pop_back();
    }
  }
  return true;
}

// An expression of one operator or more, run as steps in one call; anything the steps cannot do
// runs the expression's own nodes from the start.
struct Compiled final : Node, Compilable {
  Compiled(CodeBuffer code, std::uint32_t slots, Action tree)
      : code(std::move(code)), slots(slots), tree(tree) {
    this->code.fit();
    checkProgram(this->code, slots);
  }
  CodeBuffer code;  // cut to its size
  std::uint32_t slots;
  Action tree;
  Val run(EvalIO& io) override {
    std::int64_t out;
    return runProgram(io, code, slots, out) ? IntVal(out) : tree->run(io);
  }
  bool compileInto(std::vector<Step>& more) override { return tabla::compileInto(tree, more); }
};

bool isCompiled(Action a) {
  return typeid(*a) == typeid(Compiled);  // Compiled is final
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Action MachineBuilder::expression(Action e) {
  std::vector<Step> steps;
  return compileInto(e, steps) ? expression(e, steps, 0) : e;
}

Action MachineBuilder::expression(Action tree, const std::vector<Step>& all, std::size_t from) {
  if (isCompiled(tree)) return tree;
  std::vector<Step> steps(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  CodeBuffer code;
  if (!fuse(commuted(steps), code)) return tree;
  std::size_t ops = 0;  // the instructions that apply an operator or read an element
  for (const Instr& s : code) ops += pushed(s) == Place::None;
  if (ops == 0) return tree;  // a variable or a constant is read as fast as it is
  emit(code, Code::Result);
  for (Instr& s : code) s.resume = static_cast<std::uint32_t>(code.size() - 1);
  return makeAction<Compiled>(std::move(code), slotsRead(steps), tree);
}

void MachineBuilder::end(std::size_t first) {
  for (std::size_t i = first; i + 1 < code_.size(); ++i) {
    code_[i].resume = static_cast<std::uint32_t>(code_.size() - 1);
  }
}

void MachineBuilder::statement(Action s) {
  // A statement nested deeper than the stack has room to compile is called: its loops compile
  // themselves when they grow hot, from the run's own, shallower frames.
  Compilable* c = belowStackLimit() ? nullptr : compilable(s);
  if (c && c->compileStatement(*this)) return;
  // Called from the program: its own expressions are compiled for the calls.
  if (c) c->optimize();
  emit(code_, Code::Exec).node = s;
}

bool MachineBuilder::assign(const Key& key, Action e, Node* node) {
  std::vector<Step> steps;
  if (key.indexed || !compileInto(e, steps)) return false;
  Instr one;  // the statement as one instruction, when it is one
  one.into = key.base;
  one.resume = static_cast<std::uint32_t>(here());
  one.node = node;
  if (steps.size() == 1 && steps[0].kind == Step::Kind::Slot) {
    one.code = Code::Copy;
    one.right = steps[0].base;
    code_.push_back(one);
  } else if (pair(steps, Place::Slot, one)) {
    code_.push_back(one);
  } else {
    std::size_t first = here();
    if (!fuse(commuted(steps), code_)) return false;
    Instr& last = code_.back();
    const CodeInfo& i = info(last.code);
    if (i.op != OpCode::None && i.left == Place::Stack) {
      // The last operator stores its result itself; it fails as the statement's end.
      last.code = codeFor(i.op, Place::Stack, i.right, Place::Slot);
      last.into = key.base;
      last.node = node;
      last.resume = static_cast<std::uint32_t>(here() - 1);
    } else {
      emitEnd(code_, Code::Store, node).into = key.base;
    }
    end(first);
  }
  slots_ = std::max({slots_, slotsRead(steps), key.base + 1});
  ++compiled_;
  return true;
}

bool MachineBuilder::assignElement(const VectorName& vector, Action i, Action e, Node* node) {
  std::vector<Step> index, value;
  if (!compileInto(i, index) || !compileInto(e, value)) return false;
  index = commuted(index);
  std::size_t first = here();
  // An index that is a variable plus a constant is taken by the store itself, after the value:
  // reading a variable has no effect.
  std::uint32_t slot = 0;
  std::int64_t offset = 0;
  const bool atSlot =
      fuse(index, code_) && here() == first + 1 && atSlotPlus(code_.back(), slot, offset);
  code_.truncate(first);
  std::vector<Step> steps = atSlot ? std::vector<Step>() : index;
  for (const Step& s : commuted(value)) steps.push_back(s);
  if (!fuse(steps, code_)) return false;
  // The store itself may fail too (a key that is not (name, index)): it resumes at itself.
  Instr& store = emitEnd(code_, atSlot ? Code::StoreElementV : Code::StoreElement, node);
  store.digitTail = vector.digitTail;
  store.vector = vector.whole;
  store.right = slot;
  store.leftValue = offset;
  end(first);
  slots_ = std::max({slots_, slotsRead(index), slotsRead(steps)});
  ++compiled_;
  return true;
}

std::size_t MachineBuilder::branch(Action c, bool whenTrue, const char* message) {
  return test(c, whenTrue, message, Place::Branch);
}

std::size_t MachineBuilder::test(Action c, bool whenTrue, const char* message, Place into) {
  std::vector<Step> steps;
  bool compiled = compileInto(c, steps);
  std::size_t first = here();
  // The branch: on the condition's two operands, after the condition's steps, or on a call of
  // the condition's node.
  Instr branch;
  if (!compiled || !pair(steps, into, branch)) {
    compiled = compiled && fuse(commuted(steps), code_);
    code_.truncate(compiled ? code_.size() : first);
    const bool loop = into == Place::Loop;
    branch.code =
        compiled ? (loop ? Code::Loop : Code::Branch) : (loop ? Code::LoopTest : Code::BranchTest);
    // An operator on the top of the stack and a value on the stack (or a comparison with a
    // variable or a constant) branches on its result itself.
    const CodeInfo& last = info(compiled ? code_.back().code : Code::End);
    if (last.op != OpCode::None && last.left == Place::Stack && last.into == Place::Stack &&
        hasCode(last.op, Place::Stack, last.right, into)) {
      branch = code_.back();
      branch.code = codeFor(last.op, Place::Stack, last.right, into);
      code_.pop_back();
    }
  }
  branch.whenTrue = whenTrue;
  branch.resume = static_cast<std::uint32_t>(here());  // the end of the condition: itself
  branch.condition = currentProgram().arena().make<Condition>(Condition{c, message});
  code_.push_back(branch);
  end(first);  // the condition's steps, when there are, resume at the branch
  if (compiled) {
    slots_ = std::max(slots_, slotsRead(steps));
    ++compiled_;
  }
  return here() - 1;
}

std::size_t MachineBuilder::jump() {
  emit(code_, Code::Jump);
  return here() - 1;
}

void MachineBuilder::loop(Action c, bool untilTrue, const char* message, Action body) {
  // A jump to the test after the body, which jumps back to the body for every pass and counts
  // it: one test per pass, and the condition compiled once.
  std::size_t entry = jump();
  std::size_t start = here();
  statement(body);
  patch(entry, here());
  patch(test(c, !untilTrue, message, Place::Loop), start);
}

Node* MachineBuilder::compileLoop(Node* loop) {
  MachineBuilder b;
  if (Compilable* c = compilable(loop)) c->compileStatement(b);
  if (b.compiled_ == 0) return nullptr;
  emit(b.code_, Code::End);
  return makeAction<LoopProgram>(std::move(b.code_), b.slots_);
}

std::string loopListing(Action statement) {
  Node* program = MachineBuilder::compileLoop(statement);
  return program ? listing(static_cast<LoopProgram*>(program)->code) : std::string();
}

}  // namespace tabla
