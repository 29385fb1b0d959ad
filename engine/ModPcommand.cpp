/*
 * Ties the statement parsers into one recursive command parser. They are tried in a fixed order,
 * and those that nest get the same command and expression parsers.
 */
#include "engine/ModPcommand.h"

#include "engine/ModPdowhile.h"
#include "engine/ModPfor.h"
#include "engine/ModPif.h"
#include "engine/ModPlet.h"
#include "engine/ModPletInd.h"
#include "engine/ModPnot.h"
#include "engine/ModPread.h"
#include "engine/ModPrepeat.h"
#include "engine/ModPrint.h"
#include "engine/ModPsegv2.h"
#include "engine/ModPwhile.h"
#include "engine/ModPwritetext.h"

namespace tabla {

Parser<Action> pcommandalt(Parser<Action> pcmd, Parser<Action> pexpr) {
  return label(choice(pdowhile(pcmd, pexpr), pfor(pcmd, pexpr), prepeat(pcmd, pexpr),
                      pif(pcmd, pexpr), pwritetext(),
                      // a simple assignment that fails anywhere is read again as an element
                      // assignment
                      Parser<Action>(try_(plet(pexpr))), pletInd(pexpr), pwhile(pcmd, pexpr),
                      psegv(pcmd), pprinter(pexpr), pread(pexpr)),
               "Comanda corecta.");
}

const Parser<Action>& ppcommand() {
  static Rule<Action> rule;
  // The rule is defined through a reference to itself, so a nested command comes back to this same
  // parser. The static initializer does this once, on the first call.
  static const Parser<Action> self = [] {
    rule.define(pcommandalt(ref(rule), ppnot()));
    return Parser<Action>(ref(rule));
  }();
  return self;
}

}  // namespace tabla
