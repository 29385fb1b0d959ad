/*
 * Parses a braced block and folds its commands with segv, so that the block yields its last
 * command's value. A semicolon may separate two commands or belong to the closing token, and the
 * separator parser decides which.
 */
#include "engine/ModPsegv2.h"

#include "engine/Chainl.h"
#include "engine/ModPsegv.h"

namespace tabla {

namespace {
// ";" when the next character is not "}": a ";" directly before "}" closes the block.
struct Semicolon {
  using value_type = Unit;
  // Looks one character ahead without consuming it: `a;b` matches, while `a;}` fails with the
  // input unmoved, leaving `;}` to close the block. In `a; }` the blank makes the semicolon a
  // separator, so a command must follow.
  bool operator()(Input& in, Unit&, ParseError& err) const {
    if (in.cur != in.end && *in.cur == ';' && (in.cur + 1 == in.end || in.cur[1] != '}')) {
      ++in.cur;
      err.reset(in.cur);
      return true;
    }
    err.reset(in.cur);
    if (!in.quiet) {
      err.msgs.push(Message::expectChar(';'));
      err.msgs.push(Message::unexpected(in));
    }
    return false;
  }
};
}  // namespace

Parser<SeqAction> psepsegv() {
  return build(seq(orElse(Semicolon{}, tok(',')), pblanks()),
               [](auto&&...) -> SeqAction { return segv; });
}

Parser<Action> psegv(Parser<Action> pcmd) {
  return build(seq(try_(string(mybegin)), pblanks(), chainl1(pcmd, psepsegv()), pblanks(),
                   orElse(string(mysemiend), string(myend2)), pblanks()),
               [](Action block) { return block; });
}

}  // namespace tabla
