/*
 * Parses commands separated by commas and folds them with segv, so the list yields its last
 * command's value.
 */
#include "engine/ModPsegvfor.h"

#include "engine/Chainl.h"
#include "engine/ModPsegv.h"

namespace tabla {

Parser<SeqAction> pcommasegv() {
  return build(seq(tok(','), pblanks()), [](auto&&...) -> SeqAction { return segv; });
}

Parser<Action> psegvfor(Parser<Action> pcmd) {
  return build(seq(chainl1(pcmd, pcommasegv()), pblanks()), [](Action list) { return list; });
}

}  // namespace tabla
