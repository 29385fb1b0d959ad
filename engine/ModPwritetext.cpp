/*
 * Parses a quoted text and builds the statement that prints it. The output line is prepared with
 * the node, so a run only writes it and returns the text value.
 */
#include "engine/ModPwritetext.h"

#include "driver/ModConsole.h"

namespace tabla {

namespace {
struct WriteText final : Node {
  // Members are initialized in declaration order, so `line` reads t before `value` moves it away;
  // keep the fields in this order.
  explicit WriteText(std::string t) : line(showText(t) + '\n'), value(StrVal(std::move(t))) {}
  std::string line;
  Val value;
  Val run(EvalIO&) override {
    writeOut(line);
    return value;
  }
};
}  // namespace

Action writetext(std::string t) {
  return makeAction<WriteText>(std::move(t));
}

Parser<unsigned char> textChar() {
  return choice(Parser<unsigned char>(alphaNum()), char_('['), char_(']'), char_('_'), char_('\n'),
                char_(':'), char_('='), char_('-'), char_(' '), char_('%'), char_(','), char_('!'),
                char_('?'), char_('$'), char_('.'), char_('@'), char_(';'), char_('`'));
}

Parser<Action> pwritetext() {
  // The double quote is no textChar, so the skip stops at the closing one.
  return build(seq(try_(string(mywritetext)), pblanks(), tok('"'), span(skipMany(textChar())),
                   tok('"'), pblanks()),
               [](std::string_view t) { return writetext(std::string(t)); });
}

}  // namespace tabla
