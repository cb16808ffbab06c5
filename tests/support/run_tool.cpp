/*
 * Runs a built program in a child process whose standard streams are files in a temporary
 * directory, then collects its exit status and output. With files instead of pipes the parent can
 * wait first and read afterwards, and the child never blocks on a full pipe.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace tqtest {

ToolRun run_dist_tool(const std::string& tool, const std::vector<std::string>& args,
                      const std::string& input) {
  TempDir io(tool + "io");
  std::string bin = std::string(TQ_DIST_DIR) + "/bin/" + tool;
  io.write("in", input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((io / "in").c_str(), O_RDONLY);
    int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only when execv fails, so the caller sees status 127. _exit skips destructors, which
    // keeps the child from removing the parent's directory.
    _exit(127);
  }
  ToolRun r;
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  r.out = TempDir::read(io / "out");
  r.err = TempDir::read(io / "err");
  return r;
}

}  // namespace tqtest
