/*
 * Parses a name with a bracketed index and yields the stored element's value. The name is resolved
 * once, when the node is built; a run evaluates the index, then finds the element by number where
 * possible and through a built key otherwise. In compiled code the node becomes its index's steps
 * and one element step.
 */
#include "engine/ModPvarindex.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct VarIndex final : Node, Compilable {
  VarIndex(std::string_view name, Action index) : vector(vectorName(name)), index(index) {}
  VectorName vector;
  bool ownsMemory() const { return tabla::ownsMemory(vector.tail); }
  Action index;
  Val run(EvalIO& io) override {
    Val i = index->run(io);
    Val v;
    if (i.isSmallInt() && wholeBase(vector, i.integer().small())) {
      // the key is (name, i): no key to build
      std::int64_t small;
      // An inline integer comes back in `small`, any other value in `v`. A missing element is
      // final here: undefined() throws, so the keyed lookup below is not tried.
      switch (io.store().findElement(vector.whole, i.integer().small(), small, v)) {
        case Store::Found::Small:
          return IntVal(small);
        case Store::Found::Other:
          return v;
        case Store::Found::No:
          undefined();
      }
    }
    if (!io.store().lookup(elementKey(vector, i), v)) undefined();
    return v;
  }
  [[noreturn]] void undefined() const {
    throwError("Variabila indexata nedefinita (2):" + std::string(vector.name));
  }
  bool compileInto(std::vector<Step>& code) override {
    // The index's steps go first, because the element step needs its value. If the index cannot be
    // compiled, no element step is added.
    if (!tabla::compileInto(index, code)) return false;
    code.push_back({Step::Kind::Element, OpCode::Add, vector.whole, vector.digitTail ? 1 : 0});
    return true;
  }
};
}  // namespace

Action varindex(std::string_view name, Action index) {
  return makeAction<VarIndex>(name, index);
}

Parser<Action> pvarindex(Parser<Action> pexpr) {
  // A name without `[` gives its input back, so another parser can still read it as a plain
  // variable.
  return build(seq(try_(seq(pdeclnume(), pblanks(), tok('['), pblanks())), pexpr, pblanks(),
                   tok(']'), pblanks()),
               [](std::tuple<std::string_view> name, Action index) {
                 return varindex(std::get<0>(name), index);
               });
}

}  // namespace tabla
