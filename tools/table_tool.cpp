// The plotkit-tables command line.
#include <charconv>
#include <exception>
#include <ostream>

#include "story_tables.h"

namespace plotkit::tools {

namespace {

constexpr const char* kUsage =
    "usage: plotkit-tables create DIR | sample DIR [--stories N] [--scenes M] | check DIR | dump DIR";

struct UsageError {
  std::string reason;
};

int parseCount(const std::string& option, const std::string& text) {
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0)
    throw UsageError{option + " wants a whole number of 0 or more, not \"" + text + "\""};
  return value;
}

SampleOptions parseSampleOptions(const std::vector<std::string>& args) {
  SampleOptions options;
  for (size_t i = 2; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option != "--stories" && option != "--scenes") throw UsageError{"unknown option " + option};
    if (i + 1 >= args.size()) throw UsageError{option + " wants a number"};
    int value = parseCount(option, args[i + 1]);
    (option == "--stories" ? options.stories : options.scenesPerStory) = value;
  }
  return options;
}

// The engine's notices (a journal set aside at an open) go to err while a
// command runs.
class NoticesToErr {
 public:
  explicit NoticesToErr(std::ostream& err) {
    table::setNoticeHandler([&err, this](const std::string& notice) {
      err << "plotkit-tables: " << notice << '\n';
      any_ = true;
    });
  }
  ~NoticesToErr() { table::setNoticeHandler(nullptr); }
  bool any() const { return any_; }

 private:
  bool any_ = false;
};

}  // namespace

int runTableTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  NoticesToErr notices(err);
  try {
    if (args.size() < 2) throw UsageError{""};
    const std::string& command = args[0];
    const std::filesystem::path dir = args[1];
    if (command == "sample") {
      SampleOptions options = parseSampleOptions(args);
      addSamples(dir, options);
      return 0;
    }
    if (args.size() != 2) throw UsageError{"too many arguments"};
    if (command == "create") {
      createTables(dir);
      return 0;
    }
    // A journal that could not be replayed is a problem the check reports.
    if (command == "check") return checkTables(dir, out, err) && !notices.any() ? 0 : 1;
    if (command == "dump") {
      if (dumpTables(dir, out)) return 0;
      err << "plotkit-tables: " << dir.string() << ": no table to dump\n";
      return 1;
    }
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    if (!e.reason.empty()) err << "plotkit-tables: " << e.reason << '\n';
    err << kUsage << '\n';
    return 2;
  } catch (const std::exception& e) {
    err << "plotkit-tables: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace plotkit::tools
