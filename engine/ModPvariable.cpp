#include "engine/ModPvariable.h"

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Var final : Node {
  explicit Var(std::string_view name) : name(name), key(keyOf(name)) {}
  std::string_view name;
  Key key;  // resolved once: a run looks the entry up without building a string
  Val run(EvalIO& io) override {
    if (const Val* v = io.tack(key)) return *v;
    throwError("Variabila neinitializata:" + std::string(name));
  }
};
}  // namespace

Action var(std::string_view name) {
  return makeAction<Var>(nameText(internName(name)));
}

Parser<Action> pvariable() {
  return build(seq(identifier(), pblanks()), var);
}

}  // namespace tabla
