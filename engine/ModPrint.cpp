#include "engine/ModPrint.h"

#include <charconv>

#include "driver/ModConsole.h"
#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
struct Print final : Node {
  explicit Print(Action a) : a(a) {}
  Action a;
  Val run(EvalIO& io) override {
    std::int64_t x;
    Val v;
    if (!a->runSmall(io, x, v)) return write(std::move(v));
    write(x);
    return IntVal(x);
  }
  void exec(EvalIO& io) override {
    std::int64_t x;
    Val v;
    if (a->runSmall(io, x, v)) {
      write(x);
    } else {
      write(std::move(v));
    }
  }
  static Val write(Val v) {
    std::string line;
    appendVal(line, v);
    line += '\n';
    writeOut(line);
    return v;
  }
  // An inline integer is written from a buffer on the stack.
  static void write(std::int64_t x) {
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf - 1, x).ptr;
    *end++ = '\n';
    writeOut(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }
  Node* optimize() override {
    a = MachineBuilder::expression(a->optimize());
    return this;
  }
};
}  // namespace

Action printe(Action a) {
  return makeAction<Print>(a);
}

Parser<Action> pprinter(Parser<Action> pexpr) {
  return build(seq(try_(string(myprint)), pblanks(), pexpr), printe);
}

}  // namespace tabla
