#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "single_instance.hpp"

using kolvex::shell::SingleInstance;

namespace {

// Runs the program as a child process and answers its exit status.
int run_program(std::vector<std::string> args, std::vector<std::string> env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (auto& e : env) putenv(e.data());
    std::vector<char*> argv{const_cast<char*>(KOLVEX_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KOLVEX_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(Shell, AFailedConfigurationEndsWithStatus101) {
  EXPECT_EQ(run_program({}, {"KOLVEX_TEST_FAIL_CONFIG=1", "QT_QPA_PLATFORM=offscreen"}), 101);
}

TEST(Shell, OnlyKolvexLinksCrossFromASecondLaunch) {
  QStringList args{"--evil", "kolvex://open/scan", "https://x.example", QString("kolvex:") + QString(3000, 'a')};
  EXPECT_EQ(SingleInstance::links_from(args), QStringList{"kolvex://open/scan"});
}
