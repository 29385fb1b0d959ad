#pragma once
// The loop compiler: expressions and whole loops turned into programs of the machine
// (Machine.h), of the instructions of Instructions.h. Expressions describe themselves as steps;
// the compiler fuses the steps into instructions.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Instructions.h"
#include "engine/ModEnvironment.h"

namespace tabla {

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

class MachineBuilder;

// What a node offers the compiler, besides running: the nodes that can be compiled derive from
// it too. A node without it is called as it is.
class Compilable {
 public:
  // An expression of variables, constants, elements and operators may describe itself as steps
  // over inline integers, appended to `code`. When it cannot, it leaves `code` as it was and
  // yields false, having made each largest part of it that can a compiled program of its own:
  // every part of an expression is compiled once, however deep it nests.
  virtual bool compileInto(std::vector<Step>& code) {
    (void)code;
    return false;
  }
  // A statement may compile itself into a loop's program; false when it is to be called.
  virtual bool compileStatement(MachineBuilder& b) {
    (void)b;
    return false;
  }
  // A statement that a loop's program calls compiles the expressions at its roots
  // (MachineBuilder::expression) for those calls.
  virtual void optimize() {}

 protected:
  ~Compilable() = default;
};
// The node's Compilable, null when it has none.
inline Compilable* compilable(Action a) {
  return dynamic_cast<Compilable*>(a);
}
inline bool compileInto(Action a, std::vector<Step>& code) {
  Compilable* c = compilable(a);
  return c && c->compileInto(code);
}

// Builds a program; the nodes that can be compiled describe themselves through it.
class MachineBuilder {
 public:
  // The statement s: compiled where it offers (Compilable::compileStatement), called otherwise.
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
  void patch(std::size_t at, std::size_t target) {
    code_[at].target = static_cast<std::uint32_t>(target);
  }
  std::size_t here() const { return code_.size(); }

  // The loop `while (c) body` (`whenTrue` false) or `until (c) body` (true).
  void loop(Action c, bool untilTrue, const char* message, Action body);

  // The compiled form of a loop node (with the loops inside it compiled inline), or null when
  // it would compile nothing but calls. A loop compiles itself once hot, with the loops inside
  // it that have not compiled themselves inline: each loop is compiled once, in linear time
  // however deep loops nest.
  static Node* compileLoop(Node* loop);
  // The expression e compiled whole when it can be (with an operator or an element at least),
  // otherwise e itself, its largest compilable parts compiled on their own (see
  // Compilable::compileInto). For an expression at the root of a statement that a compiled
  // loop calls.
  static Action expression(Action e);
  // The expression `tree`, whose steps are code[from, end), as a program of its own (or `tree`
  // itself, when the steps are too few or too deep, or it is compiled already).
  static Action expression(Action tree, const std::vector<Step>& code, std::size_t from);

 private:
  // The condition c and a branch `into` a later target (Branch) or back to a loop's body (Loop).
  std::size_t test(Action c, bool whenTrue, const char* message, Place into);
  void end(std::size_t first);  // the steps from `first` on resume at the next instruction
  CodeBuffer code_;
  int compiled_ = 0;
  std::uint32_t slots_ = 0;  // one more than the highest variable slot the program uses
};

// The listing (Machine.h) of the program that compileLoop makes of a statement, empty when it
// makes none: how tests see what the compiler does.
std::string loopListing(Action statement);

}  // namespace tabla
