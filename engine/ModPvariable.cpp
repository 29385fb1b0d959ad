#include "engine/ModPvariable.h"

#include <typeinfo>

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
// A name that is its own base: its slot is found by number.
struct Var final : Node {
  explicit Var(const SlotOperand& slot) : slot(slot) {}
  SlotOperand slot;
  Val run(EvalIO& io) override { return slot.get(io); }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    return slot.small(io, out, other);
  }
  bool compileInto(std::vector<Step>& code) override { return slot.compile(code); }
};
// A name that ends in an integer (x12): the element of its key.
struct IndexedVar final : Node {
  IndexedVar(const std::string& name, Key key) : name(&name), key(std::move(key)) {}
  const std::string* name;  // interned
  Key key;                  // resolved once: a run looks the entry up without building a string
  Val run(EvalIO& io) override {
    Val v;
    if (!io.store().lookup(key, v)) undefinedVariable(*name);
    return v;
  }
  bool ownsMemory() const { return tabla::ownsMemory(key); }
};
}  // namespace

void undefinedVariable(std::string_view name) {
  throwError("Variabila neinitializata:" + std::string(name));
}

bool plainVariable(Action a, SlotOperand& out) {
  if (typeid(*a) != typeid(Var)) return false;  // Var is final
  out = static_cast<Var*>(a)->slot;
  return true;
}

Action var(std::string_view name) {
  Key key = keyOf(name);
  // A plain name is its own base: its text is interned already.
  if (!key.indexed) return makeAction<Var>(SlotOperand{{}, key.base, &nameText(key.base)});
  return makeAction<IndexedVar>(nameText(internName(name)), std::move(key));
}

Parser<Action> pvariable() {
  return build(seq(identifier(), pblanks()), var);
}

}  // namespace tabla
