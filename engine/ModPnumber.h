#pragma once
// Number literals.

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"
#include "engine/Operands.h"

namespace tabla {

// number -> digit { digit } blanks
// Yields the action that yields the literal's IntVal.
Parser<Action> pnumber();

// The action that yields v.
Action constant(Val v);

// A constant as an operand of the operator nodes: read in place.
struct ConstOperand : PureOperand<ConstOperand> {
  Val value;
  bool compile(std::vector<Step>& code) const {
    if (!value.isSmallInt()) return false;
    code.push_back({Step::Kind::Const, OpCode::Add, 0, value.integer().small()});
    return true;
  }
  TABLA_HOT const Val& get(EvalIO&) const { return value; }
  bool ownsMemory() const { return tabla::ownsMemory(value); }
};

// Whether the action is a constant; its operand in `out`.
bool constantValue(Action a, ConstOperand& out);

}  // namespace tabla
