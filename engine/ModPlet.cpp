#include "engine/ModPlet.h"

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib2 final : Node {
  Attrib2(std::string_view name, Action value) : key(keyOf(name)), value(value) {}
  Key key;  // resolved once, when the program is parsed
  Action value;
  Val run(EvalIO& io) override { return storeAndLog(io, key, value->run(io)); }
};
}  // namespace

Val storeAndLog(EvalIO& io, const Key& key, Val v) {
  io.tick([&](Store& s) { update(s, key, v); });
  io.tell(key, v);
  return v;
}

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
