#include "engine/ModPnumber.h"

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
// A big constant: no step over inline integers, so nothing to compile.
struct Constant final : Node {
  explicit Constant(Val v) : value(std::move(v)) {}
  Val value;
  Val run(EvalIO&) override { return value; }
  bool ownsMemory() const { return tabla::ownsMemory(value); }
};
// The common constant, an inline integer, in half the room.
struct SmallConstant final : Node, Compilable {
  explicit SmallConstant(std::int64_t v) : v(v) {}
  std::int64_t v;
  Val run(EvalIO&) override { return IntVal(v); }
  bool compileInto(std::vector<Step>& code) override {
    code.push_back({Step::Kind::Const, OpCode::Add, 0, v});
    return true;
  }
};
}  // namespace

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
