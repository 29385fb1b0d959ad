#pragma once
// Programs over inline integers: the compiled form of expressions and of whole loops.
//
// A loop whose conditions and assignments are expressions of variables, constants and operators
// runs as one flat program: its steps compute on inline integers and its jumps replace the
// calls between the nodes. Every other statement is called as it is. Each compiled assignment
// or condition keeps the node it came from: when one of its steps cannot go on (a value that is
// not an inline integer, an overflow, a zero divisor, an undefined variable), that node runs in
// its place, from the start, which reading variables and constants allows. The program therefore
// does exactly what the nodes do, in the same order. Two statements also take big integers
// without their nodes: a copy `x = y`, and `x = a op b` for +, - and * on variables or constants.

#include <cstdint>
#include <vector>

#include "engine/ModEnvironment.h"

namespace tabla {

// The operators, for expressions compiled to steps over inline integers.
enum class OpCode : std::uint8_t { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge };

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
  }
  return false;
}

// One step of a compiled expression: push a variable's inline integer, push a constant, or
// replace the two values on top by an operator's result.
// An element step replaces the index on top by the element of the vector whose name is the base
// `base` (`value` 1 when that name ends in digits of which one is not 0: then only negative
// indexes have it as their base).
struct Step {
  enum class Kind : std::uint8_t { Slot, Const, Op, Element } kind;
  OpCode op;
  std::uint32_t base;
  std::int64_t value;
};

// One instruction. Expression steps: push a variable or a constant, or replace the top of the
// stack by an operator applied to it and to a variable, a constant or the value below it.
// Statement steps: store the top into a variable, branch on it, call a node, jump, end.
struct Instr {
  std::uint8_t code;
  std::uint8_t flag;     // a branch: jump when the condition holds (1) or when it does not (0)
  std::uint32_t base;    // a variable; a jump's target
  std::uint32_t resume;  // an expression step: the step that ends its statement
  std::int64_t value;    // a constant
  Node* node;            // the statement or condition that runs in place of failed steps
  const char* message;   // a branch: the evaluation error for a condition that is no integer
  // An operator on two variables or constants, fused with what takes its value (an assignment
  // or a branch): its left operand; the right one is `value` or the variable `right`.
  std::uint32_t left = 0, right = 0;
  std::int64_t leftValue = 0;
};

// Builds a program; the nodes that can be compiled describe themselves through it.
class MachineBuilder {
 public:
  // The statement s: compiled where it offers (Node::compileStatement), called otherwise.
  void statement(Action s);
  // key = e, with `node` (the assignment itself) running in place of failed steps; false when
  // e cannot be compiled (nothing is emitted then).
  bool assign(const Key& key, Action e, Node* node);
  // The element of `vector` at the index `i` = e, likewise.
  bool assignElement(const VectorName& vector, Action i, Action e, Node* node);
  // The condition c and a branch to a later target (see patch) taken when c holds (`whenTrue`)
  // or when it does not; `message` is the error for a condition that is no integer. Returns the
  // branch's position.
  std::size_t branch(Action c, bool whenTrue, const char* message);
  std::size_t jump();  // a jump to a later target
  void jumpTo(std::size_t target);
  void patch(std::size_t at, std::size_t target) {
    code_[at].base = static_cast<std::uint32_t>(target);
  }
  std::size_t here() const { return code_.size(); }

  // The loop `while (c) body` (`whenTrue` false) or `until (c) body` (true).
  void loop(Action c, bool untilTrue, const char* message, Action body);

  // The compiled form of a loop node (with the loops inside it compiled inline), or null when
  // it would compile nothing but calls. A loop compiles itself when it first runs, so that only
  // the outermost loops are compiled, each once: in linear time however deep loops nest.
  static Node* compileLoop(Node* loop);
  // The expression e compiled whole when it can be (with two or more operators), otherwise e
  // itself, its largest compilable parts compiled on their own (see Node::compileInto). For an
  // expression at the root of a statement, once the program is optimised.
  static Action expression(Action e);
  // The expression `tree`, whose steps are code[from, end), as a program of its own (or `tree`
  // itself, when the steps are too few or too deep, or it is compiled already).
  static Action expression(Action tree, const std::vector<Step>& code, std::size_t from);

 private:
  bool emitExpression(Action e);
  void end(std::size_t first);  // the steps from `first` on resume at the next instruction
  std::vector<Instr> code_;
  int compiled_ = 0;
  std::uint32_t slots_ = 0;  // one more than the highest variable slot the program uses
};

}  // namespace tabla
