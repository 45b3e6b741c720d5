// A fresh folder for one test, under $TMPDIR (else /tmp), removed with
// everything in it when the object goes. Every test and benchmark that needs a
// temporary folder makes it here, so they all honour TMPDIR alike.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace plotkit::testing {

class ScratchFolder {
 public:
  // The folder's name starts with `prefix`, so a leftover one says whose it is.
  explicit ScratchFolder(const std::string& prefix = "plotkit") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A scratch folder that is the current directory while the object lives.
class CurrentScratchFolder : public ScratchFolder {
 public:
  explicit CurrentScratchFolder(const std::string& prefix = "plotkit")
      : ScratchFolder(prefix), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
  }
  ~CurrentScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace plotkit::testing
