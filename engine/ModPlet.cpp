#include "engine/ModPlet.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib2 final : Node, Compilable {
  Attrib2(std::string_view name, Action value) : key(keyOf(name)), value(value) {}
  Key key;  // resolved once, when the program is parsed
  Action value;
  bool ownsMemory() const { return tabla::ownsMemory(key); }
  Val run(EvalIO& io) override {
    Val v = value->run(io);
    // An inline integer into a variable's slot replaces the one there in place (a read, or a
    // value that a compiled loop's program leaves to this node).
    if (!key.indexed && v.isSmallInt()) {
      storeAndLog(io, key, v.integer().small());
      return v;
    }
    return storeAndLog(io, key, std::move(v));
  }
  bool compileStatement(MachineBuilder& b) override { return b.assign(key, value, this); }
  void optimize() override { value = MachineBuilder::expression(value); }
};
}  // namespace

Action attrib2(std::string_view name, Action value) {
  return makeAction<Attrib2>(name, value);
}

Parser<Action> plet(Parser<Action> pexpr) {
  return label(build(seq(try_(string(mylet)), pblanks1(), pdeclnume(), pblanks(), tok('='),
                         pblanks(), pexpr, pblanks()),
                     attrib2),
               "Atribuirea la o variabila simpla");
}

}  // namespace tabla
