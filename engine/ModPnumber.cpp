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
}  // namespace

bool constantValue(Action a, ConstOperand& out) {
  if (typeid(*a) != typeid(Constant)) return false;  // Constant is final
  out = static_cast<Constant*>(a)->c;
  return true;
}

Action constant(Val v) {
  return makeAction<Constant>(std::move(v));
}

Parser<Action> pnumber() {
  return label(
      build(seq(span(skipMany1(digit())), pblanks()),
            [](std::string_view digits) { return constant(IntVal(Integer::fromDigits(digits))); }),
      "Number expected.");
}

}  // namespace tabla
