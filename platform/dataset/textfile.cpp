#include "dataset/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace plotkit {

int InOutErrorCode(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;  // the path to the file does not exist
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENXIO:
    case ENODEV:
      return 15;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EIO:
      return kDeviceWriteFault;
    default: {
      // Any other failure keeps its own number, unless that number would
      // read as one of the causes the run time names.
      static constexpr int kNamed[] = {2, 3, 4, 5, 15, 100, 101, 106};
      return std::find(std::begin(kNamed), std::end(kNamed), osError) != std::end(kNamed) ? kDeviceWriteFault
                                                                                         : osError;
    }
  }
}

QString InOutErrorMessage(int code) {
  switch (code) {
    case 2: return QStringLiteral("File not found");
    case 3: return QStringLiteral("Invalid filename");
    case 4: return QStringLiteral("Too many open files");
    case 5: return QStringLiteral("File access denied");
    case 15: return QStringLiteral("Invalid drive");
    case 100: return QStringLiteral("Read beyond end of file");
    case 101: return QStringLiteral("Disk full");
    case 106: return QStringLiteral("Invalid numeric input");
    default: return QStringLiteral("I/O error %1").arg(code);
  }
}

TTextFile::~TTextFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TTextFile::Write(std::string_view bytes) {
  if (error_) return;
  if (fd_ < 0) {
    error_ = 103;  // file not open
    return;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = InOutErrorCode(errno);
      return;
    }
    if (written == 0) {
      error_ = 101;  // the write did not complete
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void CreateTextFile(TTextFile& file, const QString& fileName) {
  if (file.error_) return;
  if (file.fd_ >= 0) {
    ::close(file.fd_);
    file.fd_ = -1;
  }
  const QByteArray name = fileName.toLocal8Bit();
  if (name.isEmpty()) {
    file.error_ = 2;
    return;
  }
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    file.error_ = InOutErrorCode(errno);
    return;
  }
  file.fd_ = fd;
}

void WriteTextBlock(TTextFile& file, std::string_view bytes) { file.Write(bytes); }

void WriteLineEnd(TTextFile& file) { file.Write("\r\n"); }

void CloseTextFile(TTextFile& file) {
  if (file.error_) return;
  if (file.fd_ < 0) {
    file.error_ = 103;
    return;
  }
  const int fd = file.fd_;
  file.fd_ = -1;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    file.error_ = InOutErrorCode(errno);
    ::close(fd);
    return;
  }
  if (::close(fd) != 0) file.error_ = InOutErrorCode(errno);
}

void CheckFileResult(TTextFile& file) {
  const int code = file.error_;
  if (!code) return;
  file.error_ = 0;
  throw EInOutError(code, InOutErrorMessage(code));
}

}  // namespace plotkit
