// Runs a program of the build's installation tree as a user runs it: its
// arguments, a text on standard input, and what it wrote to standard
// output and standard error read back after it ends.
#pragma once

#include <string>
#include <vector>

namespace tqtest {

struct ToolRun {
  int status = -1;  // exit status; 128 when the program did not exit
  std::string out, err;
};

// Runs bin/<tool> of the installation tree with args and input as its
// standard input, and waits for it.
ToolRun run_dist_tool(const std::string& tool, const std::vector<std::string>& args,
                      const std::string& input = "");

}  // namespace tqtest
