#pragma once
// References to simple variables.

#include <string>
#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"
#include "engine/Operands.h"

namespace tabla {

// variable -> identifier blanks
Parser<Action> pvariable();

// var: the action that yields the variable's value, or the evaluation error
// "Variabila neinitializata:NAME" when it has none.
Action var(std::string_view name);
[[noreturn]] void undefinedVariable(std::string_view name);  // that evaluation error

// A simple variable that is its own base, as an operand of the operator nodes: read in its
// slot, found by number.
struct SlotOperand : PureOperand<SlotOperand> {
  std::uint32_t base = 0;
  const std::string* name = nullptr;  // the variable's interned name, for the evaluation error
  bool compile(std::vector<Step>& code) const {
    code.push_back({Step::Kind::Slot, OpCode::Add, base, 0});
    return true;
  }
  TABLA_HOT const Val& get(EvalIO& io) const {
    if (const Val* v = io.store().plain(base)) return *v;
    undefinedVariable(*name);
  }
};

// Whether the action is a simple variable that is its own base; its operand in `out`.
bool plainVariable(Action a, SlotOperand& out);

}  // namespace tabla
