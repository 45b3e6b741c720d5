// Shared set-up of the form tests: one application object for the whole
// executable, and a recorder of the message boxes that would have shown.
#pragma once

#include <QMessageBox>
#include <QString>
#include <vector>

#include "forms/application.h"

namespace plotkit::test {

inline TApplication& App() {
  static int argc = 1;
  static char name[] = "forms_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: it must outlive every widget a test leaves behind.
  static TApplication* app = new TApplication(argc, argv);
  return *app;
}

// Answers every message box with `answer` and keeps what it was asked.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok) {
    App();
    TApplication::MessageBoxHook = [this, answer](const TMessageBoxRequest& request) {
      requests.push_back(request);
      return answer;
    };
  }
  ~MessageBoxRecorder() { TApplication::MessageBoxHook = nullptr; }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<TMessageBoxRequest> requests;
};

}  // namespace plotkit::test
