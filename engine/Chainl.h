#pragma once
// Left-associative operator chains: items joined by operators whose values are functions of
// two values.

#include "engine/ModParser.h"

namespace tabla {

// chainl1(p, op): p, then as long as op matches, one more p (mandatory), folding to the left:
// items a, b, c joined by g1, g2 give g2(g1(a, b), c). The chain iterates, so a chain of any
// length takes no stack.
template <class P, class Op>
struct Chainl1 {
  using value_type = ValueOf<P>;
  P p;
  Op op;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    if (!p(in, out, err)) return false;
    for (;;) {
      // rest(x) = orElse(bind(op, g -> bind(p, y -> rest(g(x, y)))), succeed(x))
      const unsigned char* atOp = in.cur;
      ValueOf<Op> g{};
      if (!step(op, in, g, err)) return in.cur == atOp;  // no further operator: the chain is x
      const unsigned char* atItem = in.cur;
      value_type y{};
      if (!step(p, in, y, err)) {
        // Only an operator that consumed nothing lets the chain fall back to x.
        return atOp == atItem && in.cur == atItem;
      }
      out = g(std::move(out), std::move(y));
    }
  }
};
template <class P, class Op>
Chainl1<P, Op> chainl1(P p, Op op) {
  return {std::move(p), std::move(op)};
}

// chainl(p, op, x0) = orElse(chainl1(p, op), succeed(x0)).
template <class P, class Op>
auto chainl(P p, Op op, ValueOf<P> x0) {
  return orElse(chainl1(std::move(p), std::move(op)), succeed(std::move(x0)));
}

}  // namespace tabla
