#pragma once
// What the operator nodes read their operands through. A variable read in its slot
// (SlotOperand, engine/ModPvariable.h) and a constant read in place (ConstOperand,
// engine/ModPnumber.h) share this base; any other action is an ActionOperand
// (engine/Operators.h).

#include <cstdint>
#include <vector>

#include "engine/ModEnvironment.h"
#include "engine/LoopCompiler.h"

namespace tabla {

// Each operand kind gives its value (`get`) or, on the fast path, its inline integer (`small`,
// which otherwise leaves the value in `other`, as Node::runSmall does).
// A variable or a constant: reading it has no effect, so the slow path may read it again.
template <class Self>
struct PureOperand {
  static constexpr bool kPure = true;
  TABLA_HOT bool peek(EvalIO& io, std::int64_t& out) const {
    const Val& v = static_cast<const Self&>(*this).get(io);
    out = v.integer().small();
    return v.isSmallInt();
  }
  bool small(EvalIO& io, std::int64_t& out, Val& other) const {
    if (peek(io, out)) return true;
    other = static_cast<const Self&>(*this).get(io);
    return false;
  }
  void alone(const std::vector<Step>&, std::size_t) {}  // one step: nothing to compile
  bool ownsMemory() const { return false; }             // a constant's big value: see ConstOperand
};

}  // namespace tabla
