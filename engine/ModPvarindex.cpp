#include "engine/ModPvarindex.h"

#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct VarIndex final : Node {
  VarIndex(std::string_view name, Action index) : vector(vectorName(name)), index(index) {}
  VectorName vector;
  Action index;
  Val run(EvalIO& io) override {
    Val i = index->run(io);
    Val v;
    if (!io.store().lookup(elementKey(vector, i), v)) {
      throwError("Variabila indexata nedefinita (2):" + std::string(vector.name));
    }
    return v;
  }
  Node* optimize() override {
    index = index->optimize();
    return this;
  }
};
}  // namespace

Action varindex(std::string_view name, Action index) {
  return makeAction<VarIndex>(name, index);
}

Parser<Action> pvarindex(Parser<Action> pexpr) {
  return build(seq(try_(seq(pdeclnume(), pblanks(), tok('['), pblanks())), pexpr, pblanks(),
                   tok(']'), pblanks()),
               [](std::tuple<std::string_view> name, Action index) {
                 return varindex(std::get<0>(name), index);
               });
}

}  // namespace tabla
