// The engine's one road to the disk: an open file, locked exclusively, read
// and written at offsets. Every write of the engine goes through write(), so
// tests can make the Nth write fail (FaultInjection) and check what a crash at
// that moment leaves behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plotkit::table {

class File {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  // Opens an existing file and takes an exclusive lock on it (an open file
  // description lock, so a second open in this process conflicts too).
  // Throws TableError naming the file when it is missing or already locked.
  static File open(const std::filesystem::path& path, Mode mode = Mode::ReadWrite);
  // Creates a new file; fails when it exists.
  static File create(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }
  uint64_t size() const;

  // Reads up to n bytes at offset; returns the count read (short at the end).
  size_t read(uint64_t offset, void* buf, size_t n) const;
  // Reads exactly n bytes or throws TableError ("... is truncated").
  void readExact(uint64_t offset, void* buf, size_t n) const;
  // Writes all bytes or throws TableError.
  void write(uint64_t offset, const void* buf, size_t n);
  void write(uint64_t offset, std::string_view bytes) { write(offset, bytes.data(), bytes.size()); }
  void truncate(uint64_t size);
  void sync();
  void close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Test hook: makes the Nth write from now (1-based) fail, and every write after
// it, as if the process had died at that moment. 0 turns it off.
struct FaultInjection {
  static void failWriteAfter(uint64_t n);
  static void off();
  static uint64_t writesSoFar();  // counted while armed
};

}  // namespace plotkit::table
