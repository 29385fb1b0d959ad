#include "engine/ModPvariable.h"

#include <typeinfo>

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Var final : Node {
  explicit Var(const std::string& name) : name(&name), key(keyOf(name)) {}
  const std::string* name;  // interned
  Key key;                  // resolved once: a run looks the entry up without building a string
  // When the key is plain, the name is its own base: its slot is found by number.
  SlotOperand slot() const { return {{}, key.base, name}; }
  Val run(EvalIO& io) override {
    if (!key.indexed) return slot().get(io);
    Val v;
    if (!io.store().lookup(key, v)) undefinedVariable(*name);
    return v;
  }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    if (!key.indexed) return slot().small(io, out, other);
    return Node::runSmall(io, out, other);
  }
  bool compileInto(std::vector<Step>& code) override {
    return !key.indexed && slot().compile(code);
  }
  bool ownsMemory() const { return tabla::ownsMemory(key); }
};
}  // namespace

void undefinedVariable(std::string_view name) {
  throwError("Variabila neinitializata:" + std::string(name));
}

bool plainVariable(Action a, SlotOperand& out) {
  if (typeid(*a) != typeid(Var)) return false;  // Var is final
  auto* v = static_cast<Var*>(a);
  if (v->key.indexed) return false;
  out = v->slot();
  return true;
}

Action var(std::string_view name) {
  return makeAction<Var>(nameText(internName(name)));
}

Parser<Action> pvariable() {
  return build(seq(identifier(), pblanks()), var);
}

}  // namespace tabla
