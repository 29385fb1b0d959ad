#include "engine/ModPvariable.h"

#include "engine/ModChain.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Var final : Node {
  explicit Var(std::string_view name) : name(name), key(keyOf(name)) {}
  std::string_view name;
  Key key;  // resolved once: a run looks the entry up without building a string
  Val run(EvalIO& io) override {
    if (!key.indexed) {  // a name that is its own base: its slot, found by number
      if (const Val* v = io.store().plain(key.base)) return *v;
    } else if (Val v; io.store().lookup(key, v)) {
      return v;
    }
    undefinedVariable(name);
  }
  bool compileInto(std::vector<Step>& code) override {
    if (key.indexed) return false;
    code.push_back({Step::Kind::Slot, OpCode::Add, key.base, 0});
    return true;
  }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    if (!key.indexed) {
      if (const Val* v = io.store().plain(key.base)) {
        if (!v->isSmallInt()) {
          other = *v;
          return false;
        }
        out = v->integer().small();
        return true;
      }
      undefinedVariable(name);
    }
    return Node::runSmall(io, out, other);
  }
};
}  // namespace

void undefinedVariable(std::string_view name) {
  throwError("Variabila neinitializata:" + std::string(name));
}

bool plainVariable(Action a, SlotOperand& out) {
  auto* v = dynamic_cast<Var*>(a);
  if (!v || v->key.indexed) return false;
  out = SlotOperand{{}, v->key.base, v->name};
  return true;
}

Action var(std::string_view name) {
  return makeAction<Var>(nameText(internName(name)));
}

Parser<Action> pvariable() {
  return build(seq(identifier(), pblanks()), var);
}

}  // namespace tabla
