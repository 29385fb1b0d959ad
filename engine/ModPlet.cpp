#include "engine/ModPlet.h"

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib2 final : Node {
  Attrib2(std::string_view name, Action value) : key(keyOf(name)), value(value) {}
  Key key;  // resolved once, when the program is parsed
  Action value;
  Val run(EvalIO& io) override {
    std::int64_t x;
    if (assignSmall(io, x)) return IntVal(x);
    return storeAndLog(io, key, std::move(other));
  }
  void exec(EvalIO& io) override {
    std::int64_t x;
    if (!assignSmall(io, x)) storeAndLog(io, key, std::move(other));
  }
  // The value into a variable's slot when it is an inline integer; otherwise it is left in
  // `other`.
  bool assignSmall(EvalIO& io, std::int64_t& x) {
    if (key.indexed) {
      other = value->run(io);
      return false;
    }
    if (!value->runSmall(io, x, other)) return false;
    io.store().setPlain(key.base, x);
    io.tell(key, x);
    return true;
  }
  Val other;
  Node* optimize() override {
    value = value->optimize();
    return this;
  }
};
}  // namespace

Val storeAndLog(EvalIO& io, const Key& key, Val v) {
  if (!key.indexed) {
    io.store().setPlain(key.base, v);  // a name that is its own base: straight to its slot
  } else {
    io.tick([&](Store& s) { update(s, key, v); });
  }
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
