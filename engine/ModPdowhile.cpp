#include "engine/ModPdowhile.h"

#include "engine/ModPwhile.h"

namespace tabla {

// The condition is tested before every run of the body, so this is the pre-test loop.
Action dowhile(Action body, Action condition) {
  return while_(condition, body);
}

Parser<Action> pdowhile(Parser<Action> pcmd, Parser<Action> pexpr) {
  return label(build(seq(try_(string(mydo)), pblanks(), pcmd, pblanks(), string(mydowhile1),
                         pblanks(), string(mydowhile2), pblanks(), tok('('), pblanks(), pexpr,
                         pblanks(), tok(')'), pblanks()),
                     dowhile),
               "Bucla cu test final de infirmat");
}

}  // namespace tabla
