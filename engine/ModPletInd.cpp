#include "engine/ModPletInd.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct Attrib3 final : Node {
  Attrib3(std::string_view name, Action index, Action value)
      : vector(vectorName(name)), index(index), value(value) {}
  VectorName vector;
  bool ownsMemory() const { return tabla::ownsMemory(vector.tail); }
  Action index, value;
  Val run(EvalIO& io) override {
    std::int64_t i, x;
    Val iv, v;
    bool smallIndex = index->runSmall(io, i, iv);
    bool smallValue = value->runSmall(io, x, v);
    if (smallIndex && smallValue && wholeBase(vector, i)) {
      storeElementAndLog(io, vector.whole, i, x);  // the key is (name, i): no key to build
      return IntVal(x);
    }
    if (smallIndex) iv = IntVal(i);
    if (smallValue) v = IntVal(x);
    return storeAndLog(io, elementKey(vector, iv), std::move(v));
  }
  Node* optimize() override {
    index = MachineBuilder::expression(index->optimize());
    value = MachineBuilder::expression(value->optimize());
    return this;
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
