/*
 * Parses the simple assignment and builds its node, which runs the value action and stores the
 * result under a key worked out from the name.
 */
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
  Val run(EvalIO& io) override { return storeAndLog(io, key, value->run(io)); }
  bool compileStatement(MachineBuilder& b) override { return b.assign(key, value, this); }
  // The value action is replaced in place, so later runs use what the builder returned.
  void optimize() override { value = MachineBuilder::expression(value); }
};
}  // namespace

Action attrib2(std::string_view name, Action value) {
  return makeAction<Attrib2>(name, value);
}

Parser<Action> plet(Parser<Action> pexpr) {
  // Backtracking covers the keyword alone; a caller with another alternative starting with the
  // same keyword has to wrap this whole parser in try_.
  return label(build(seq(try_(string(mylet)), pblanks1(), pdeclnume(), pblanks(), tok('='),
                         pblanks(), pexpr, pblanks()),
                     attrib2),
               "Atribuirea la o variabila simpla");
}

}  // namespace tabla
