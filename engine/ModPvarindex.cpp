#include "engine/ModPvarindex.h"

#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"

namespace tabla {

namespace {
struct VarIndex final : Node {
  VarIndex(std::string_view name, Action index) : vector(vectorName(name)), index(index) {}
  VectorName vector;
  bool ownsMemory() const { return tabla::ownsMemory(vector.tail); }
  Action index;
  Val run(EvalIO& io) override {
    std::int64_t out;
    Val v;
    return runSmall(io, out, v) ? IntVal(out) : v;
  }
  bool runSmall(EvalIO& io, std::int64_t& out, Val& other) override {
    std::int64_t i;
    Val iv;
    bool small = index->runSmall(io, i, iv);
    if (small && wholeBase(vector, i)) {  // the key is (name, i): no key to build
      switch (io.store().findElement(vector.whole, i, out, other)) {
        case Store::Found::Small:
          return true;
        case Store::Found::Other:
          return false;
        case Store::Found::No:
          undefined();
      }
    }
    if (small) iv = IntVal(i);
    if (!io.store().lookup(elementKey(vector, iv), other)) undefined();
    if (!other.isSmallInt()) return false;
    out = other.integer().small();
    return true;
  }
  [[noreturn]] void undefined() const {
    throwError("Variabila indexata nedefinita (2):" + std::string(vector.name));
  }
  Node* optimize() override {
    index = index->optimize();
    return this;
  }
  bool compileInto(std::vector<Step>& code) override {
    if (!index->compileInto(code)) return false;
    code.push_back({Step::Kind::Element, OpCode::Add, vector.whole, vector.digitTail ? 1 : 0});
    return true;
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
