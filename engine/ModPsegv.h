#pragma once
// Sequencing of two actions.

#include "engine/ModEnvironment.h"

namespace tabla {

// segv(a, b): runs a, drops its value, then runs b and yields its value. A chain of segv
// applications runs as one flat sequence, so a block of any length takes no stack to run.
Action segv(Action a, Action b);

}  // namespace tabla
