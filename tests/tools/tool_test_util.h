// Helpers of the table maker's tests: temporary folders and running the
// command line in process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "story_tables.h"
#include "tests/support/scratch_folder.h"

namespace plotkit::tools::testing {

namespace fs = std::filesystem;

class TempDir : public plotkit::testing::ScratchFolder {
 public:
  TempDir() : ScratchFolder("plotkit-tools") {}
};

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

inline ToolRun runTool(std::vector<std::string> args) {
  std::ostringstream out, err;
  ToolRun run;
  run.code = runTableTool(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every file of the folder with its bytes.
inline std::map<std::string, std::string> snapshotFolder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

inline std::vector<std::string> splitLines(const std::string& text, const std::string& separator = "\n") {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return lines;
}

}  // namespace plotkit::tools::testing
