#include <iostream>

#include "story_tables.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return plotkit::tools::runTableTool(args, std::cout, std::cerr);
}
