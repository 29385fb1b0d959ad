#include "engine/ModPnumber.h"

#include <typeinfo>

namespace tabla {

namespace {
struct Constant final : Node {
  explicit Constant(Val v) : c{{}, std::move(v)} {}
  ConstOperand c;
  Val run(EvalIO&) override { return c.value; }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    return c.small(io, out, other);
  }
  bool compileInto(std::vector<Step>& code) override { return c.compile(code); }
  bool ownsMemory() const { return c.ownsMemory(); }
};
// The common constant, an inline integer, in half the room.
struct SmallConstant final : Node {
  explicit SmallConstant(std::int64_t v) : v(v) {}
  std::int64_t v;
  ConstOperand operand() const { return {{}, IntVal(v)}; }
  Val run(EvalIO&) override { return IntVal(v); }
  bool runSmall(EvalIO&, std::int64_t& out, Val&) override {
    out = v;
    return true;
  }
  bool compileInto(std::vector<Step>& code) override { return operand().compile(code); }
};
}  // namespace

bool constantValue(Action a, ConstOperand& out) {
  // Both kinds are final.
  if (typeid(*a) == typeid(SmallConstant)) {
    out = static_cast<SmallConstant*>(a)->operand();
    return true;
  }
  if (typeid(*a) != typeid(Constant)) return false;
  out = static_cast<Constant*>(a)->c;
  return true;
}

Action constant(Val v) {
  if (v.isSmallInt()) return makeAction<SmallConstant>(v.integer().small());
  return makeAction<Constant>(std::move(v));
}

Parser<Action> pnumber() {
  return label(
      build(seq(span(skipMany1(digit())), pblanks()),
            [](std::string_view digits) { return constant(IntVal(Integer::fromDigits(digits))); }),
      "Number expected.");
}

}  // namespace tabla
