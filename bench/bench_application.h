// The application object of a benchmark that runs the program's windows,
// made once, on Qt's offscreen platform unless another is asked for.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "forms/application.h"

namespace plotkit::bench {

inline TApplication& BenchApplication(const char* programName) {
  static int argc = 1;
  static QByteArray name(programName);
  static char* argv[] = {name.data(), nullptr};
  static TApplication* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *application;
}

}  // namespace plotkit::bench
