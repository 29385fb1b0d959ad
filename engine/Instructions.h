#pragma once
// The machine's instructions: the operators on inline integers, the list of instructions
// (declared once: the codes, their names, their operands and where their results go), the
// fields of one instruction and the block of a program's instructions. The runner (Machine.h)
// executes them, the loop compiler (LoopCompiler.h) emits them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/Integer.h"

namespace tabla {

class Node;

// The operators, for expressions compiled to steps over inline integers; None for an
// instruction that applies no operator.
enum class OpCode : std::uint8_t { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge, None };

// The result of an operator on two inline integers when it is inline too; false otherwise (an
// overflow, a zero divisor), and the value's own node computes it.
TABLA_HOT bool applySmall(OpCode op, std::int64_t a, std::int64_t b, std::int64_t& r) {
  switch (op) {
    case OpCode::Add:
      return !__builtin_add_overflow(a, b, &r);
    case OpCode::Sub:
      return !__builtin_sub_overflow(a, b, &r);
    case OpCode::Mul:
      return !__builtin_mul_overflow(a, b, &r);
    case OpCode::Div:
      return Integer::floorDivSmall(a, b, r);
    case OpCode::Mod:
      return Integer::floorModSmall(a, b, r);
    case OpCode::Eq:
      r = a == b;
      return true;
    case OpCode::Ne:
      r = a != b;
      return true;
    case OpCode::Lt:
      r = a < b;
      return true;
    case OpCode::Le:
      r = a <= b;
      return true;
    case OpCode::Gt:
      r = a > b;
      return true;
    case OpCode::Ge:
      r = a >= b;
      return true;
    case OpCode::None:
      break;
  }
  return false;
}

// Where an instruction finds an operand, or puts its result.
enum class Place : std::uint8_t {
  None,
  Stack,    // popped from the stack; a result is pushed onto it
  Slot,     // a variable's slot: an operand read there, or the variable that takes the result
  Const,    // a constant in the instruction
  Element,  // the element of a vector, at an index popped from the stack, takes the result
  Branch,   // the result decides a jump forward
  Loop,     // the result decides a jump back to a loop's body, which starts one more pass
  Jump,     // no result: a jump
  End,      // the end of the program (with the value on the stack, for an expression)
};

// The instructions of one operator OP: on the top of the stack and the value below it, a
// variable (V) or a constant (K), the result replacing the top or stored (Store); on two
// variables or constants, the result pushed (Push), stored (Set) or branched on (Branch, Loop).
// Set, Branch and Loop take at least one variable: two constants are pushed, then stored or
// branched on. On the two values on top of the stack, the result may be branched on too.
// clang-format off
#define TABLA_OPERATOR_INSTRUCTIONS(X, OP)   \
  X(OP, OP, Stack, Stack, Stack)             \
  X(Branch##OP, OP, Stack, Stack, Branch)    \
  X(Loop##OP, OP, Stack, Stack, Loop)        \
  X(OP##V, OP, Stack, Slot, Stack)           \
  X(OP##K, OP, Stack, Const, Stack)          \
  X(Push##OP##VV, OP, Slot, Slot, Stack)     \
  X(Push##OP##VK, OP, Slot, Const, Stack)    \
  X(Push##OP##KV, OP, Const, Slot, Stack)    \
  X(Push##OP##KK, OP, Const, Const, Stack)   \
  X(Set##OP##VV, OP, Slot, Slot, Slot)       \
  X(Set##OP##VK, OP, Slot, Const, Slot)      \
  X(Set##OP##KV, OP, Const, Slot, Slot)      \
  X(Store##OP, OP, Stack, Stack, Slot)       \
  X(Store##OP##V, OP, Stack, Slot, Slot)     \
  X(Store##OP##K, OP, Stack, Const, Slot)    \
  X(Branch##OP##VV, OP, Slot, Slot, Branch)  \
  X(Branch##OP##VK, OP, Slot, Const, Branch) \
  X(Branch##OP##KV, OP, Const, Slot, Branch) \
  X(Loop##OP##VV, OP, Slot, Slot, Loop)      \
  X(Loop##OP##VK, OP, Slot, Const, Loop)     \
  X(Loop##OP##KV, OP, Const, Slot, Loop)
#define TABLA_EACH_OPERATOR(M, X)                                                              \
  M(X, Add) M(X, Sub) M(X, Mul) M(X, Div) M(X, Mod) M(X, Eq) M(X, Ne) M(X, Lt) M(X, Le) M(X, Gt) \
  M(X, Ge)
// A comparison OP of the top of the stack with a variable (V) or a constant (K), branched on:
// the test of a loop or a conditional that compares an expression with either (`i < n - 1`,
// which the compiler turns round to `n - 1 > i`, or `m %2 == 0`).
#define TABLA_COMPARISON_INSTRUCTIONS(X, OP) \
  X(Branch##OP##V, OP, Stack, Slot, Branch)  \
  X(Branch##OP##K, OP, Stack, Const, Branch) \
  X(Loop##OP##V, OP, Stack, Slot, Loop)      \
  X(Loop##OP##K, OP, Stack, Const, Loop)
#define TABLA_EACH_COMPARISON(M, X) M(X, Eq) M(X, Ne) M(X, Lt) M(X, Le) M(X, Gt) M(X, Ge)

// Every instruction, once: X(NAME, OPERATOR, LEFT, RIGHT, INTO), where its left and right
// operands are and where its result goes (Instr says which fields hold them).
#define TABLA_INSTRUCTIONS(X)                                                                  \
  X(PushV, None, None, Slot, Stack)          /* a variable's inline integer */                 \
  X(PushK, None, None, Const, Stack)         /* a constant */                                  \
  X(Element, None, None, Stack, Stack)       /* the element of `vector` at the index on top */ \
  X(ElementV, None, None, Slot, Stack)       /* ... at a variable plus `leftValue` */          \
  X(Store, None, None, Stack, Slot)                                                            \
  X(Copy, None, None, Slot, Slot)            /* x = y, whatever y holds */                     \
  X(StoreElement, None, Stack, Stack, Element) /* the index, then the value */                 \
  X(StoreElementV, None, Stack, Slot, Element) /* the value; at a variable plus `leftValue` */ \
  X(Branch, None, None, Stack, Branch)                                                         \
  X(BranchTest, None, None, None, Branch)    /* on a condition that its node computes */       \
  X(Loop, None, None, Stack, Loop)                                                             \
  X(LoopTest, None, None, None, Loop)        /* likewise */                                    \
  X(Exec, None, None, None, None)            /* a statement that its node runs */              \
  X(Jump, None, None, None, Jump)                                                              \
  X(End, None, None, None, End)                                                                \
  X(Result, None, None, Stack, End)          /* the value of an expression */                  \
  TABLA_EACH_OPERATOR(TABLA_OPERATOR_INSTRUCTIONS, X)                                          \
  TABLA_EACH_COMPARISON(TABLA_COMPARISON_INSTRUCTIONS, X)
// clang-format on

enum class Code : std::uint16_t {
#define TABLA_CODE(NAME, OP, LEFT, RIGHT, INTO) NAME,
  TABLA_INSTRUCTIONS(TABLA_CODE)
#undef TABLA_CODE
};

// What the list says of each instruction.
struct CodeInfo {
  const char* name;
  OpCode op;
  Place left, right, into;
};
inline constexpr CodeInfo kCodeInfo[] = {
#define TABLA_INFO(NAME, OP, LEFT, RIGHT, INTO) \
  {#NAME, OpCode::OP, Place::LEFT, Place::RIGHT, Place::INTO},
    TABLA_INSTRUCTIONS(TABLA_INFO)
#undef TABLA_INFO
};
inline constexpr std::size_t kCodes = std::size(kCodeInfo);
static_assert(kCodes < 65535, "a code is two bytes");

constexpr const CodeInfo& info(Code c) {
  return kCodeInfo[static_cast<std::size_t>(c)];
}
// The last instruction of a compiled statement: its node runs in its place when one of the
// statement's steps fails.
constexpr bool endsStatement(Code c) {
  return info(c).into == Place::Slot || info(c).into == Place::Element;
}
// The last instruction of a compiled condition (a call to a condition's node is none).
constexpr bool endsCondition(Code c) {
  return (info(c).into == Place::Branch || info(c).into == Place::Loop) &&
         info(c).right != Place::None;
}
// Where a failed step resumes: the end of its statement, of its condition or of its expression.
constexpr bool resumesSteps(Code c) {
  return endsStatement(c) || endsCondition(c) || c == Code::Result;
}
// How many values an instruction takes from the stack, and how many it leaves there.
constexpr std::size_t pops(Code c) {
  return (info(c).left == Place::Stack) + (info(c).right == Place::Stack);
}
constexpr std::size_t pushes(Code c) {
  return info(c).into == Place::Stack;
}

// What a compiled branch tests when its steps cannot go on, or when it has none: the condition's
// node, and the evaluation error for a value that is no integer. Kept beside the program (in the
// program's arena), so that an instruction need not hold the message.
struct Condition {
  Node* node;
  const char* message;
};

// One instruction, each of its fields meaning one thing; it sets only those it uses. An operand
// in Slot is the variable `left` or `right`, one in Const the constant `leftValue` or
// `rightValue`; a result into Slot goes to the variable `into`, one into Element to an element of
// `vector`, which Element reads (ElementV and StoreElementV at the index `right` + `leftValue`);
// a Branch, Loop or Jump goes to `target`.
//
// Fields that no instruction uses together share their storage, and each instruction reads the
// one it sets: an instruction is 40 bytes, which the programs of deeply nested loops and the
// cache both feel.
struct Instr {
  Code code = Code::End;
  bool whenTrue = false;  // a branch: jumps when the condition holds, or else when it does not
  // An element: the vector's name ends in digits, one of them not 0, so that only a negative
  // index has that name as its base (see wholeBase).
  bool digitTail = false;
  // An instruction that stores into a variable reads or stores no element.
  union {
    std::uint32_t into = 0;  // the variable that takes the result
    std::uint32_t vector;    // the vector of the element read or stored
  };
  std::uint32_t resume = 0;  // an expression step: the step that ends its statement
  std::uint32_t target = 0;  // a branch or jump: the instruction it goes to
  // An operand is a variable or a constant, never both.
  union {
    std::int64_t leftValue = 0;  // the left operand, a constant
    std::uint32_t left;          // the left operand, a variable
  };
  union {
    std::int64_t rightValue = 0;  // the right operand, a constant
    std::uint32_t right;          // the right operand, a variable
  };
  // A branch tests a condition; any other instruction may run a statement.
  union {
    // the statement that runs in place of failed steps, or that the instruction runs
    Node* node = nullptr;
    const Condition* condition;  // a branch: the condition it tests when its steps cannot
  };
};
static_assert(sizeof(Instr) <= 40, "an instruction is 40 bytes: the fields of its kinds share");
static_assert(std::is_trivially_copyable_v<Instr>, "a program's block grows by realloc");

// The instructions of one program, in one block of memory that grows by realloc: a large block
// grows where it stands (the system moves its pages), with no copy of it beside the new one, and
// the program that a hundred thousand nested loops compile to would double. A complete program
// is cut to its size (fit).
class CodeBuffer {
  // A smaller block is cut by a copy to a block of its size, so that the one it grew in goes back
  // to the heap whole and the next program grows there: cut where it stands, its tail would stay
  // too small for that, and each of many small programs would cost the larger block.
  static constexpr std::size_t kCopiedBelow = 64 * 1024;

 public:
  CodeBuffer() = default;
  CodeBuffer(CodeBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        cap_(std::exchange(o.cap_, 0)) {}
  CodeBuffer& operator=(CodeBuffer&&) = delete;
  ~CodeBuffer() { std::free(data_); }

  // A new instruction at the end, its fields at their defaults.
  Instr& emplace_back() {
    if (size_ == cap_) resizeBlock(cap_ == 0 ? 8 : 2 * cap_);
    return *new (data_ + size_++) Instr();
  }
  void push_back(const Instr& s) { emplace_back() = s; }
  void pop_back() noexcept { --size_; }
  // Drops the instructions from n on.
  void truncate(std::size_t n) noexcept { size_ = n; }
  void fit() {
    if (size_ == cap_) return;
    if (size_ * sizeof(Instr) >= kCopiedBelow) return resizeBlock(size_);
    CodeBuffer exact;
    if (size_ != 0) exact.resizeBlock(size_);
    std::copy(begin(), end(), exact.data_);
    std::swap(data_, exact.data_);
    cap_ = size_;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Instr* data() noexcept { return data_; }
  const Instr* data() const noexcept { return data_; }
  Instr* begin() noexcept { return data_; }
  Instr* end() noexcept { return data_ + size_; }
  const Instr* begin() const noexcept { return data_; }
  const Instr* end() const noexcept { return data_ + size_; }
  Instr& operator[](std::size_t i) noexcept { return data_[i]; }
  const Instr& operator[](std::size_t i) const noexcept { return data_[i]; }
  Instr& back() noexcept { return data_[size_ - 1]; }

 private:
  // Room for cap instructions (not 0); a failed allocation fails as operator new does.
  void resizeBlock(std::size_t cap) {
    for (;;) {
      if (void* p = std::realloc(data_, cap * sizeof(Instr))) {
        data_ = static_cast<Instr*>(p);
        cap_ = cap;
        return;
      }
      std::new_handler handler = std::get_new_handler();
      if (!handler) throw std::bad_alloc();
      handler();
    }
  }
  Instr* data_ = nullptr;
  std::size_t size_ = 0, cap_ = 0;
};

}  // namespace tabla
