// The scene window over a story made in the tables: helpers to bring the
// window forward on its text, to press keys as the keyboard sends them (with
// the physical key's scan code) and to read what the tables hold.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace plotkit::testing {

// The X keycode of the main keyboard's digit key 1 to 9, whatever the layout.
inline quint32 DigitKeyScanCode(int digit) { return digit == 0 ? 19u : static_cast<quint32>(9 + digit); }

class SceneTest : public ProgramTest {
 protected:
  // A story numbered 1 ("Alpha") with the given characters (full name and
  // alias, numbered in order) and scenes (their texts, numbered in order).
  void MakeStory(const std::vector<std::pair<std::string, std::string>>& characters,
                 const std::vector<std::string>& sceneTexts) {
    MakeTables();
    AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});
    std::vector<Values> chars;
    for (size_t i = 0; i < characters.size(); ++i) {
      chars.push_back({{"NUMBER", std::to_string(i + 1)},
                       {"NAME", characters[i].first},
                       {"ALIAS", characters[i].second},
                       {"STORY", "1"}});
    }
    AppendRecords("CHAR.DBF", chars);
    std::vector<Values> scenes;
    for (size_t i = 0; i < sceneTexts.size(); ++i) {
      scenes.push_back({{"NUMBER", std::to_string(i + 1)},
                        {"LOCATION", "Place " + std::to_string(i + 1)},
                        {"TEXT", sceneTexts[i]},
                        {"STORY", "1"}});
    }
    AppendRecords("SCENE.DBF", scenes);
  }

  // Starts the program and brings the scene window forward on its page
  // "Text", the focus in the scene's text.
  void StartOnText() {
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    SceneForm->BringForward();
    SceneForm->TabbedNotebook1->SetActivePage(QStringLiteral("Text"));
    QApplication::processEvents();
    SceneForm->MemoText->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }

  // Presses and releases a key in a control as the keyboard sends it.
  static void PressKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                       const QString& text = QString(), bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text, autoRepeat);
    QApplication::sendEvent(control, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text, autoRepeat);
    QApplication::sendEvent(control, &release);
  }

  // Ctrl with the main keyboard's digit key (as a US layout reports it).
  static void CtrlDigit(QWidget* control, int digit, bool autoRepeat = false) {
    PressKey(control, Qt::Key_0 + digit, Qt::ControlModifier, DigitKeyScanCode(digit),
             QString(QChar('0' + digit)), autoRepeat);
  }

  // The memo values of a column, every live record in file order.
  static std::vector<std::string> Memos(const char* file, const char* column) {
    auto t = table::Table::open(file);
    std::vector<std::string> values;
    const int field = t->findField(column);
    for (uint32_t recno = 1; recno <= t->recordCount(); ++recno) {
      table::Record r = t->read(recno);
      if (r.deleted()) continue;
      values.push_back(t->fields()[field].type == 'M' ? r.getMemo(field) : r.getString(field));
    }
    return values;
  }
};

}  // namespace plotkit::testing
