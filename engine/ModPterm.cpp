#include "engine/ModPterm.h"

#include "driver/ModConsole.h"
#include "engine/Chainl.h"
#include "engine/ModChain.h"
#include "engine/ModPfact.h"

namespace tabla {

namespace {
constexpr const char* kTypeError = "type error in division / modulo";

const Integer& divisor(const Val& y) {
  const Integer& j = intOperand(y, kTypeError);
  if (j.isZero()) fatalError("divide by zero");
  return j;
}

struct Mul {
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, kTypeError);
    return IntVal(i * intOperand(y, kTypeError));
  }
  static bool small(std::int64_t a, std::int64_t b, std::int64_t& r) {
    return !__builtin_mul_overflow(a, b, &r);
  }
};
struct Div {
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, kTypeError);
    return IntVal(Integer::floorDiv(i, divisor(y)));
  }
  static bool small(std::int64_t a, std::int64_t b, std::int64_t& r) {
    return Integer::floorDivSmall(a, b, r);  // a zero divisor goes to apply, which ends there
  }
};
struct Mod {
  static Val apply(const Val& x, const Val& y) {
    const Integer& i = intOperand(x, kTypeError);
    return IntVal(Integer::floorMod(i, divisor(y)));
  }
  static bool small(std::int64_t a, std::int64_t b, std::int64_t& r) {
    return Integer::floorModSmall(a, b, r);
  }
};

template <BinAction action>
auto op(const char* token) {
  return build(try_(string(token)), [](auto&&...) { return action; });
}
}  // namespace

Action mullt(Action left, Action right) {
  return chainAction(operatorOf<Mul>(), left, right);
}
Action divlt(Action left, Action right) {
  return chainAction(operatorOf<Div>(), left, right);
}
Action modlt(Action left, Action right) {
  return chainAction(operatorOf<Mod>(), left, right);
}

Parser<BinAction> mulop() {
  return choice(op<mullt>("*"), op<divlt>("/"), op<modlt>("%"));
}

Parser<Action> pterm(Parser<Action> pexpr) {
  return chainl1(pfact(pexpr), mulop());
}

}  // namespace tabla
