#pragma once
// Runs a helper script of the tests (Debian's own python3, so the packaged openpyxl is the one
// found) and answers what it printed; a script that fails fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace velmora::testing {

inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

// Runs "/usr/bin/python3 SCRIPT ARGS…" with input on its standard input; answers its standard output.
inline std::string runPython(const std::string& script, const std::vector<std::string>& args,
                             const std::string& input = "") {
  std::string command = "/usr/bin/python3 " + shellQuote(script);
  for (const auto& a : args) command += " " + shellQuote(a);
  std::string inputFile;
  if (!input.empty()) {
    char name[] = "/tmp/zvr_test_inputXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      ADD_FAILURE() << "cannot make an input file";
      return "";
    }
    FILE* f = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    inputFile = name;
    command += " < " + shellQuote(inputFile);
  }
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    return "";
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = pclose(pipe);
  if (!inputFile.empty()) std::remove(inputFile.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
  return output;
}

}  // namespace velmora::testing
