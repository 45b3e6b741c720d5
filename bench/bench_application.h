// The application object of a benchmark of the program's windows: made once,
// on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "forms/application.h"

namespace plotkit::bench {

inline TApplication& BenchApplication() {
  static int argc = 1;
  static char name[] = "plotkit_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *application;
}

}  // namespace plotkit::bench
