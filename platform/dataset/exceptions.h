// The exception classes the program and the platform layers raise. One base
// carries the message; the application object shows it in the error box.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace plotkit {

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

#define PLOTKIT_EXCEPTION(Name)                         \
  class Name : public Exception {                       \
   public:                                              \
    using Exception::Exception;                         \
  };

PLOTKIT_EXCEPTION(EDatabaseError)    // data sets, fields, tables
PLOTKIT_EXCEPTION(EInvalidCast)      // "Invalid class typecast"
PLOTKIT_EXCEPTION(EOutOfMemory)      // "Out of memory"
PLOTKIT_EXCEPTION(EConvertError)     // "'%s' is not a valid integer value"
PLOTKIT_EXCEPTION(EStringListError)  // "Unable to insert a line"
PLOTKIT_EXCEPTION(EIniFileError)     // "Unable to write to %s"
PLOTKIT_EXCEPTION(EComponentError)   // "Cannot create form. No MDI forms are currently active"

#undef PLOTKIT_EXCEPTION

// A file error of the text-file output, with its run-time error code.
class EInOutError : public Exception {
 public:
  EInOutError(int code, QString message) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

}  // namespace plotkit
