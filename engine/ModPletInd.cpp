/*
 * Parses the element assignment and builds its node. The node keeps the vector name in prepared
 * form and combines it with the index at each run, since the index may differ every time.
 */
#include "engine/ModPletInd.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib3 final : Node, Compilable {
  Attrib3(std::string_view name, Action index, Action value)
      : vector(vectorName(name)), index(index), value(value) {}
  VectorName vector;
  bool ownsMemory() const { return tabla::ownsMemory(vector.tail); }
  Action index, value;
  Val run(EvalIO& io) override {
    // The index runs before the value, so a failure in the index comes first and the value is then
    // not run.
    Val i = index->run(io);
    Val v = value->run(io);
    // The short way needs a small index, a small value and a base that wholeBase accepts for this
    // index; everything else goes through elementKey below.
    if (i.isSmallInt() && v.isSmallInt() && wholeBase(vector, i.integer().small())) {
      // the key is (name, i): no key to build
      storeElementAndLog(io, vector.whole, i.integer().small(), v.integer().small());
      return v;
    }
    return storeAndLog(io, elementKey(vector, i), std::move(v));
  }
  void optimize() override {
    index = MachineBuilder::expression(index);
    value = MachineBuilder::expression(value);
  }
  bool compileStatement(MachineBuilder& b) override {
    return b.assignElement(vector, index, value, this);
  }
};
}  // namespace

Action attrib3(std::string_view name, Action index, Action value) {
  return makeAction<Attrib3>(name, index, value);
}

Parser<Action> pletInd(Parser<Action> pexpr) {
  return build(seq(try_(string(myletInd)), pblanks1(), pdeclnume(), pblanks(), tok('['), pblanks(),
                   pexpr, pblanks(), tok(']'), pblanks(), tok('='), pblanks(), pexpr),
               attrib3);
}

}  // namespace tabla
