// A plain pread/pwrite File for the index code until the engine's own file
// layer (with its journal and fault injection) is in place. Every definition
// here is weak: the real one replaces it at link time. Delete this file once
// file.cpp exists.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "table/file.h"
#include "table/table.h"

#define PLOTKIT_WEAK __attribute__((weak))

namespace plotkit::table {

namespace {
[[noreturn]] void failWith(const std::filesystem::path& p, const char* what) {
  throw TableError(p.filename().string() + ": " + what + ": " + std::strerror(errno));
}
}  // namespace

PLOTKIT_WEAK File File::open(const std::filesystem::path& path, Mode mode) {
  File f;
  f.fd_ = ::open(path.c_str(), (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (f.fd_ < 0) failWith(path, "cannot open");
  f.path_ = path;
  return f;
}

PLOTKIT_WEAK File File::create(const std::filesystem::path& path) {
  File f;
  f.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (f.fd_ < 0) failWith(path, "cannot create");
  f.path_ = path;
  return f;
}

PLOTKIT_WEAK File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), journal_(other.journal_) {
  other.fd_ = -1;
}

PLOTKIT_WEAK File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    journal_ = other.journal_;
    other.fd_ = -1;
  }
  return *this;
}

PLOTKIT_WEAK File::~File() { close(); }

PLOTKIT_WEAK uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) failWith(path_, "cannot read the size");
  return static_cast<uint64_t>(st.st_size);
}

PLOTKIT_WEAK size_t File::read(uint64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      failWith(path_, "read failed");
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

PLOTKIT_WEAK void File::readExact(uint64_t offset, void* buf, size_t n) const {
  if (read(offset, buf, n) != n) throw TableError(name() + " is truncated");
}

PLOTKIT_WEAK void File::write(uint64_t offset, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      failWith(path_, "write failed");
    }
    done += static_cast<size_t>(r);
  }
}

PLOTKIT_WEAK void File::truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) failWith(path_, "cannot truncate");
}

PLOTKIT_WEAK void File::sync() { ::fsync(fd_); }

PLOTKIT_WEAK void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plotkit::table
