// A program owns its arena, its names and its root action: programs parsed and run side by side,
// on one thread or on several, keep apart.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/ModRun.h"
#include "engine/ModEnvironment.h"

namespace tabla {
namespace {

TEST(Program, NamesBelongToTheirProgram) {
  Program outer;
  ProgramScope outerScope(outer);
  EXPECT_EQ(internName("x"), 0u);
  EXPECT_EQ(internName("y"), 1u);
  {
    // A program made while another is current starts with no names of its own.
    Program inner;
    ProgramScope innerScope(inner);
    EXPECT_EQ(internName("y"), 0u);
    EXPECT_EQ(nameText(0), "y");
  }
  EXPECT_EQ(nameText(1), "y");
  EXPECT_EQ(internName("z"), 2u);
}

TEST(Program, RunsInsideAnotherProgramsScope) {
  Program outer;
  ProgramScope scope(outer);
  internName("a");
  EXPECT_EQ(runpcommand("{fie b = 2, fie c = b + 1}", ResultLine::Returned),
            "((Right 3,[\" b=2\",\" c=3\"]),fromList [(\"b\",2),(\"c\",3)])");
  EXPECT_EQ(nameText(0), "a");
}

// Each thread parses and runs programs whose nested conditionals make the parser remember
// failures: what one parse remembers must never be taken for another's.
TEST(Program, ParsesOnSeveralThreadsAtOnce) {
  auto program = [](int depth, int value) {
    std::string text = "{fie v = " + std::to_string(value) + ", ";
    for (int i = 0; i < depth; ++i) text += "daca (v > " + std::to_string(i) + ") atunci ";
    text += "fie r = v";
    for (int i = 0; i < depth; ++i) text += " altfel fie r = 0";
    return text + "}";
  };
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        std::string got = runpcommand(program(10 + t, 20 + t), ResultLine::Returned);
        if (round > 0 && got != results[t]) got = "changed: " + got;
        results[t] = got;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) {
    std::string v = std::to_string(20 + t);
    EXPECT_EQ(results[t], "((Right " + v + ",[\" v=" + v + "\",\" r=" + v +
                              "\"]),fromList [(\"r\"," + v + "),(\"v\"," + v + ")])");
  }
}

}  // namespace
}  // namespace tabla
