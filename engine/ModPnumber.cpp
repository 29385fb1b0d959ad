#include "engine/ModPnumber.h"

#include "engine/ModChain.h"

namespace tabla {

namespace {
struct Constant final : Node {
  explicit Constant(Val v) : value(std::move(v)) {}
  Val value;
  Val run(EvalIO&) override { return value; }
  bool compileInto(std::vector<Step>& code) override {
    if (!value.isSmallInt()) return false;
    code.push_back({Step::Kind::Const, OpCode::Add, 0, value.integer().small()});
    return true;
  }
  bool runSmall(EvalIO&, std::int64_t& out, Val& other) override {
    if (value.isSmallInt()) {
      out = value.integer().small();
      return true;
    }
    other = value;
    return false;
  }
};
}  // namespace

bool constantValue(Action a, ConstOperand& out) {
  auto* c = dynamic_cast<Constant*>(a);
  if (!c) return false;
  out = ConstOperand{{}, c->value};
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
