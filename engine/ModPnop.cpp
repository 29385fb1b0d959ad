/*
 * Supplies one shared do-nothing action, which callers can recognize by its pointer.
 */
#include "engine/ModPnop.h"

#include "engine/LoopCompiler.h"

namespace tabla {

namespace {
struct Nop final : Node, Compilable {
  Val run(EvalIO&) override { return Val(); }
  bool compileStatement(MachineBuilder&) override { return true; }  // nothing to do
};
}  // namespace

Action nop() {
  static Nop action;
  return &action;
}

}  // namespace tabla
