#include "engine/ModPvariable.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
// A name that is its own base: its slot is found by number.
struct Var final : Node, Compilable {
  explicit Var(std::uint32_t base) : base(base) {}
  std::uint32_t base;
  Val run(EvalIO& io) override {
    if (const Val* v = io.store().plain(base)) return *v;
    undefinedVariable(nameText(base));
  }
  bool compileInto(std::vector<Step>& code) override {
    code.push_back({Step::Kind::Slot, OpCode::Add, base, 0});
    return true;
  }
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

Action var(std::string_view name) {
  Key key = keyOf(name);
  // A plain name is its own base: its text is interned already. Its reads share one node.
  if (!key.indexed) {
    Action& read = currentProgram().leaf(Leaf::Variable, key.base);
    if (!read) read = makeAction<Var>(key.base);
    return read;
  }
  return makeAction<IndexedVar>(nameText(internName(name)), std::move(key));
}

Parser<Action> pvariable() {
  return build(seq(identifier(), pblanks()), var);
}

}  // namespace tabla
