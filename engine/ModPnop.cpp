#include "engine/ModPnop.h"

namespace tabla {

namespace {
struct Nop final : Node {
  Val run(EvalIO&) override { return Val(); }
};
}  // namespace

Action nop() {
  static Nop action;
  return &action;
}

}  // namespace tabla
