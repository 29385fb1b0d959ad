#include "engine/ModPlet.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib2 final : Node {
  Attrib2(std::string_view name, Action value) : key(keyOf(name)), value(value) {}
  Key key;  // resolved once, when the program is parsed
  Action value;
  bool ownsMemory() const { return tabla::ownsMemory(key); }
  Val run(EvalIO& io) override {
    std::int64_t x;
    Val v;
    return assign(io, x, v) ? IntVal(x) : v;
  }
  void exec(EvalIO& io) override {
    std::int64_t x;
    Val v;
    assign(io, x, v);
  }
  // Runs the value and stores it: an inline integer into a variable's slot comes back in x
  // (true), any other stored value in v.
  bool assign(EvalIO& io, std::int64_t& x, Val& v) {
    if (!key.indexed) {
      if (value->runSmall(io, x, v)) {
        storeAndLog(io, key, x);
        return true;
      }
    } else {
      v = value->run(io);
    }
    v = storeAndLog(io, key, std::move(v));
    return false;
  }
  bool compileStatement(MachineBuilder& b) override { return b.assign(key, value, this); }
  Node* optimize() override {
    value = MachineBuilder::expression(value->optimize());
    if (Node* fused = key.indexed ? nullptr : value->assignedTo(key)) return fused;
    return this;
  }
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
