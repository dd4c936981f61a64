// Which console lines answer a "list" the program sent itself, as each server family writes its
// lines, and how a "list" the user sends keeps its answer.

#include "commands/server/console_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string what;
  std::vector<std::string> lines;
  // The lines taken as the program's own answers, by their place.
  std::vector<std::size_t> program;
};

TEST(ConsoleAnswers, OnlyAnAnswerNoEchoedAskWaitsForIsTheProgramsOwn) {
  const std::string paper = "[12:00:00 INFO]: There are 1 of a max of 20 players online: Steve";
  const std::vector<Case> cases{
      {"Paper's answer", {paper}, {0}},
      {"vanilla and Fabric", {"[12:00:00] [Server thread/INFO]: There are 0 of a max of 20 players online: "}, {0}},
      {"Forge", {"[12:00:00] [Server thread/INFO] [minecraft/DedicatedServer]: There are 2 of a max of 10 players online: A, B"}, {0}},
      {"coloured", {"\x1b[0;37m[12:00:00 INFO]: There are 0 of a max of 20 players online: \x1b[m"}, {0}},
      {"without a logger's head", {"There are 0 of a max of 20 players online:"}, {0}},
      {"the user's ask keeps its answer", {"> list", paper}, {}},
      {"one echoed ask, two answers: the second is the program's", {"> list", paper, paper}, {2}},
      {"the program's answer before the user's ask", {paper, "> list", paper}, {0}},
      {"two asks of the user", {"> list", "> /list", paper, paper}, {}},
      {"other spellings of the command", {"> minecraft:list uuids", paper, "> LIST", paper}, {}},
      {"another command asks nothing", {"> say list", paper}, {1}},
      {"other lines between ask and answer", {"> list", "[12:00:00 INFO]: Alex joined the game", paper}, {}},
      {"the words in the chat", {"[12:00:00 INFO]: <Steve> There are 3 of a max of 20 players online", paper}, {1}},
      {"a flood line", {"[12:00:00 INFO]: flood line 1", paper}, {1}},
      // A proxy has no "list": it answers as it answers any command it does not know.
      {"Velocity", {"[12:00:00 INFO]: This command does not exist."}, {0}},
      {"older Velocity and Waterfall", {"[12:00:00 INFO]: Command not found.", "12:00:00 [INFO] Command not found"}, {0, 1}},
      {"the user's unknown command on a proxy", {"> lsit", "[12:00:00 INFO]: This command does not exist."}, {}},
      {"a known command answered with its own lines", {"> glist", "[12:00:00 INFO]: 0 players are currently connected to the proxy.",
                                                       "[12:00:00 INFO]: This command does not exist."}, {2}},
      {"an echo is no answer", {"> There are 1 of a max of 20 players online:"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server::ConsoleAnswers answers;
    std::vector<std::size_t> program;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (answers.program_answer(c.lines[i])) program.push_back(i);
    }
    EXPECT_EQ(program, c.program);
  }
}

}  // namespace
