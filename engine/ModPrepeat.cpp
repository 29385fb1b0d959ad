/*
 * Parses the repeta loop and builds it on the loop node that the while loop also uses, with the
 * test reversed.
 */
#include "engine/ModPrepeat.h"

#include "engine/ModPwhile.h"

namespace tabla {

// repeatit: the pre-test loop, ending when the condition holds.
Action repeatit(Action body, Action condition) {
  // The parser delivers the body first; loopAction wants the condition first.
  return loopAction(condition, body, true, "type error in repeta");
}

Parser<Action> prepeat(Parser<Action> pcmd, Parser<Action> pexpr) {
  return build(seq(try_(string(myrepeat)), pblanks(), pcmd, pblanks(),
                   orElse(try_(string(myuntil1)), string(myuntil3)), pblanks(), string(myuntil2),
                   pblanks(), tok('('), pblanks(), pexpr, pblanks(), tok(')'), pblanks()),
               repeatit);
}

}  // namespace tabla
