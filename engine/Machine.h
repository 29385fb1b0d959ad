#pragma once
// The machine that runs compiled programs: its instructions, declared once, and the runner.
//
// A loop whose conditions and assignments are expressions of variables, constants and operators
// runs as one flat program: its steps compute on inline integers and its jumps replace the
// calls between the nodes. Every other statement is called as it is. Each compiled assignment
// or condition keeps the node it came from: when one of its steps cannot go on (a value that is
// not an inline integer, an overflow, a zero divisor, an undefined variable), that node runs in
// its place, from the start, which reading variables and constants allows. The program therefore
// does exactly what the nodes do, in the same order. Two statements also take big integers
// without their nodes: a copy `x = y`, and `x = a op b` for +, - and * on variables or constants.
// The loop compiler (LoopCompiler.h) makes the programs.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ModEnvironment.h"

namespace tabla {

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
// branched on.
// clang-format off
#define TABLA_OPERATOR_INSTRUCTIONS(X, OP)   \
  X(OP, OP, Stack, Stack, Stack)             \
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

// Every instruction, once: X(name, operator, left operand, right operand, result). An operand
// that is a variable is in the instruction's `left` or `right`, a constant in its `leftValue`
// or `value`; the variable or vector that takes the result, or a jump's target, is its `base`.
#define TABLA_INSTRUCTIONS(X)                                                                  \
  X(PushV, None, None, Slot, Stack)          /* a variable's inline integer */                 \
  X(PushK, None, None, Const, Stack)         /* a constant */                                  \
  X(Element, None, None, Stack, Stack)       /* the element of `base` at the index on top */   \
  X(Store, None, None, Stack, Slot)                                                            \
  X(Copy, None, None, Slot, Slot)            /* x = y, whatever y holds */                     \
  X(StoreElement, None, Stack, Stack, Element) /* the index, then the value */                 \
  X(Branch, None, None, Stack, Branch)                                                         \
  X(BranchTest, None, None, None, Branch)    /* on a condition that its node computes */       \
  X(Loop, None, None, Stack, Loop)                                                             \
  X(LoopTest, None, None, None, Loop)        /* likewise */                                    \
  X(Exec, None, None, None, None)            /* a statement that its node runs */              \
  X(Jump, None, None, None, Jump)                                                              \
  X(End, None, None, None, End)                                                                \
  X(Result, None, None, Stack, End)          /* the value of an expression */                  \
  TABLA_EACH_OPERATOR(TABLA_OPERATOR_INSTRUCTIONS, X)
// clang-format on

enum class Code : std::uint8_t {
#define TABLA_CODE(name, op, left, right, into) name,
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
#define TABLA_INFO(name, op, left, right, into) \
  {#name, OpCode::op, Place::left, Place::right, Place::into},
    TABLA_INSTRUCTIONS(TABLA_INFO)
#undef TABLA_INFO
};
inline constexpr std::size_t kCodes = std::size(kCodeInfo);
static_assert(kCodes <= 256, "a code is one byte");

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

// Assertions on the invariants of programs (slot indexes, stack depths, jump targets, resume
// points): checked when TABLA_CHECKS is 1 (the sanitizer build), compiled out otherwise.
#if defined(TABLA_CHECKS) && TABLA_CHECKS
#define TABLA_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::tabla::checkFailed(#condition, __FILE__, __LINE__))
#else
#define TABLA_CHECK(condition) static_cast<void>(sizeof(condition))
#endif
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

// The deepest stack of a compiled expression.
inline constexpr std::size_t kStackDepth = 32;

// One instruction.
struct Instr {
  Code code = Code::End;
  std::uint8_t flag = 0;     // a branch: jump when the condition holds (1) or when it does not
                             // (0); an element: see wholeBase (1 when the name ends in digits)
  std::uint32_t base = 0;    // the variable or vector of the result or element; a jump's target
  std::uint32_t resume = 0;  // an expression step: the step that ends its statement
  std::int64_t value = 0;    // the right operand, a constant
  Node* node = nullptr;      // the statement or condition that runs in place of failed steps
  const char* message = nullptr;      // a branch: the evaluation error for a condition no integer
  std::uint32_t left = 0, right = 0;  // the operands that are variables
  std::int64_t leftValue = 0;         // the left operand, a constant
};

// A whole loop, compiled; it yields 0, as every loop does.
struct LoopProgram final : Node {
  LoopProgram(std::vector<Instr> code, std::uint32_t slots);
  std::vector<Instr> code;
  std::uint32_t slots;  // one more than the highest variable slot the program uses
  Val run(EvalIO& io) override;
};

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

// Runs a program: a loop to its end (true), or an expression to its result (true, the value in
// `result`; false when a step cannot go on, and the expression's own nodes take over). `slots`
// is one more than the highest variable slot it uses.
bool runProgram(EvalIO& io, const std::vector<Instr>& code, std::uint32_t slots,
                std::int64_t& result);
// Checks the invariants of a program that hold for its whole life, when TABLA_CHECKS is 1.
void checkProgram(const std::vector<Instr>& code, std::uint32_t slots);

// An expression of two or more operators run as the program `code` in one call; anything the
// steps cannot do runs the expression's own nodes (`tree`) from the start.
Node* compiledExpression(std::vector<Instr> code, std::uint32_t slots, Action tree);
// Whether the action is such a compiled expression.
bool isCompiledExpression(Action a);

// The listing of a program, one line per instruction: its position, its name, the variable it
// stores into, its operands (variables by name), a branch's condition and target, and an
// expression step's resume point.
std::string listing(const std::vector<Instr>& code);

}  // namespace tabla
