#include "engine/MachineChecks.h"

#include <cstdio>
#include <cstdlib>

namespace tabla {

void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

// Variables within the slots the program reserves, jumps within the program, every expression
// step resuming at the end of its statement or condition, which resumes at itself.
void checkProgram(std::span<const Instr> code, std::uint32_t slots) {
  TABLA_CHECK(!code.empty() && info(code.back().code).into == Place::End);
  for (std::size_t at = 0; at < code.size(); ++at) {
    const Instr& s = code[at];
    const CodeInfo& i = info(s.code);
    TABLA_CHECK(static_cast<std::size_t>(s.code) < kCodes);
    TABLA_CHECK(i.left != Place::Slot || s.left < slots);
    TABLA_CHECK(i.right != Place::Slot || s.right < slots);
    TABLA_CHECK(i.into != Place::Slot || s.into < slots);
    // forward, or back to a loop's body
    TABLA_CHECK((i.into != Place::Branch && i.into != Place::Jump) ||
                (s.target > at && s.target < code.size()));
    TABLA_CHECK(i.into != Place::Loop || s.target <= at);
    if (i.into == Place::Stack) {
      TABLA_CHECK(s.resume > at && s.resume < code.size());
      TABLA_CHECK(resumesSteps(code[s.resume].code));
    }
    if (endsStatement(s.code) || endsCondition(s.code)) TABLA_CHECK(s.resume == at);
    if (endsStatement(s.code) || s.code == Code::Exec) TABLA_CHECK(s.node);
    if (i.into == Place::Branch || i.into == Place::Loop) {
      TABLA_CHECK(s.condition && s.condition->node);
    }
  }
}

}  // namespace tabla
