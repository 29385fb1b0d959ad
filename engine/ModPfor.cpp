/*
 * Builds the counter loop from existing actions, with no node of its own.
 */
#include "engine/ModPfor.h"

#include "engine/ModPsegv.h"
#include "engine/ModPsegvfor.h"
#include "engine/ModPwhile.h"

namespace tabla {

Action forul(Action init, Action condition, Action step, Action body) {
  // The step follows the body inside the loop, so when the condition is 0 at the start, init runs
  // but neither body nor step does.
  return segv(init, while_(condition, segv(body, step)));
}

Parser<Action> pfor(Parser<Action> pcmd, Parser<Action> pexpr) {
  return label(build(seq(try_(string(myfor)), pblanks(), tok('('), pblanks(), psegvfor(pcmd),
                         pblanks(), tok(';'), pblanks(), pexpr, pblanks(), tok(';'), pblanks(),
                         psegvfor(pcmd), pblanks(), tok(')'), pblanks(), pcmd, pblanks()),
                     forul),
               "Instructiunea bucla cu contor");
}

}  // namespace tabla
