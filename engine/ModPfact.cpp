#include "engine/ModPfact.h"

#include "engine/ModPnumber.h"
#include "engine/ModPvariable.h"
#include "engine/ModPvarindex.h"

namespace tabla {

Parser<Action> pfact(Parser<Action> pexpr) {
  // Parentheses only group: the inner expression's action is the factor's.
  auto group = build(seq(tok('('), pblanks(), pexpr, tok(')'), pblanks()),
                     [](Action inner) { return inner; });
  return choice(Parser<Action>(group), pvarindex(pexpr), pvariable(), pnumber());
}

}  // namespace tabla
