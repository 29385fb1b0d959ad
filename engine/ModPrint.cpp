/*
 * Builds the statement that evaluates an expression, writes its value followed by a line end, and
 * passes the value on as its own result. Inline integers take a path that builds no string.
 */
#include "engine/ModPrint.h"

#include <charconv>

#include "driver/ModConsole.h"
#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
struct Print final : Node, Compilable {
  explicit Print(Action a) : a(a) {}
  Action a;
  Val run(EvalIO& io) override {
    Val v = a->run(io);
    write(v);
    return v;
  }
  static void write(const Val& v) {
    if (v.isSmallInt()) return write(v.integer().small());
    std::string line;
    appendVal(line, v);
    line += '\n';
    writeOut(line);
  }
  // An inline integer is written from a buffer on the stack.
  static void write(std::int64_t x) {
    // The longest number, -9223372036854775808, has 20 characters; with the line end that makes 21
    // of the 24 bytes.
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf - 1, x).ptr;
    *end++ = '\n';
    writeOut(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }
  void optimize() override { a = MachineBuilder::expression(a); }
};
}  // namespace

Action printe(Action a) {
  return makeAction<Print>(a);
}

Parser<Action> pprinter(Parser<Action> pexpr) {
  return build(seq(try_(string(myprint)), pblanks(), pexpr), printe);
}

}  // namespace tabla
