// Text-file output with the run time's error codes.
//
// A failing step is not reported at once: it is remembered, the steps after
// it do nothing, and the next CheckFileResult raises EInOutError with the
// code's message and forgets the failure.
#pragma once

#include <QString>
#include <string_view>

#include "dataset/exceptions.h"

namespace plotkit {

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();  // closes a file still open
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int PendingError() const { return error_; }

 private:
  friend void CreateTextFile(TTextFile&, const QString&);
  friend void WriteTextBlock(TTextFile&, std::string_view);
  friend void WriteLineEnd(TTextFile&);
  friend void CloseTextFile(TTextFile&);
  friend void CheckFileResult(TTextFile&);
  void Write(std::string_view bytes);
  int fd_ = -1;
  int error_ = 0;
};

// Creates the file, replacing an existing one.
void CreateTextFile(TTextFile& file, const QString& fileName);
// Writes the bytes unchanged.
void WriteTextBlock(TTextFile& file, std::string_view bytes);
// Writes CR LF.
void WriteLineEnd(TTextFile& file);
void CloseTextFile(TTextFile& file);
// Raises the failure of a step since the last check.
void CheckFileResult(TTextFile& file);

// The run time's code for a failure the system reports (an errno value):
// 3 for a missing path, 4 for no handle left, 5 for access denied, 15 for no
// such device, 101 for a full disk, 160 (device write fault) for a failing
// device; any other keeps its number unless that number is one of these codes.
constexpr int kDeviceWriteFault = 160;
int InOutErrorCode(int osError);

// The run time's message for an I/O error code: 2 "File not found",
// 3 "Invalid filename", ..., others "I/O error %d".
QString InOutErrorMessage(int code);

}  // namespace plotkit
