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
// The constants below this share one node each in a program (see Leaf).
constexpr std::int64_t kSharedConstants = 256;
}  // namespace

Action constant(Val v) {
  if (v.isSmallInt()) {
    const std::int64_t n = v.integer().small();
    if (n < 0 || n >= kSharedConstants) return makeAction<SmallConstant>(n);
    Action& shared = currentProgram().leaf(Leaf::Constant, static_cast<std::uint32_t>(n));
    if (!shared) shared = makeAction<SmallConstant>(n);
    return shared;
  }
  return makeAction<Constant>(std::move(v));
}

Parser<Action> pnumber() {
  return label(
      build(seq(span(skipMany1(digit())), pblanks()),
            [](std::string_view digits) { return constant(IntVal(Integer::fromDigits(digits))); }),
      "Number expected.");
}

}  // namespace tabla
