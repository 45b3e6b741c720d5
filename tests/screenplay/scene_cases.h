// What the screenplay writer makes of its texts, for the writer's own tests
// and for the command's, which reads each text through the scene window: the
// worked example's file, and the scene-text language case by case.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace plotkit::testing {

// The story The Long Night in 1997 by Ann Writer, 12 Harbour Road, Dover, NH,
// 555 12 34, with its two scenes.
inline constexpr char kWorkedExample[] =
    "{\\rtf1\\ansi\\margl2160\\margr1440 \\sectd \\pgnx1710\\pgny720\\linemod0\\cols1 \\titlepg \\keep "
    "\\pard\\plain \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\qc THE "
    "LONG NIGHT\\par \\par by \\par \\par Ann Writer\\par \\pard \\par \\par \\par \\par \\par \\par \\par "
    "\\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\par \\pard\\plain "
    "\\s243\\li720\\tx5040\\tqr\\tx8640 \xA9 1997\\tab 12 Harbour Road\\par \\tab Dover, NH\\par \\tab 555 "
    "12 34\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 \\par \\pard \\page \r\n"
    "\\pard INT. DINER - NIGHT\\par \\par Rain streaks the window.\\par \\par \\li3600 JOE \\par \\pard "
    "\\li2160\\ri1440 Coffee. Black.\\par\\n\\pard \\par \r\n"
    "EXT. STREET - NIGHT\\par \\par He steps out.\\par \\par \\li3600 JOE (Cont.)\\par \\pard "
    "\\li2160\\ri1440 Where to now?\\par\\n\\pard \\par \r\n"
    "\\par }\r\n";

inline constexpr const char* kDialogue = R"(\par \pard \li2160\ri1440 )";
inline constexpr const char* kDialogueEnd = R"(\par\n\pard \par )";

inline std::string Cue(const std::string& name, const std::string& dialogue) {
  return std::string(R"(\li3600 )") + name + kDialogue + dialogue + kDialogueEnd;
}

struct SceneCase {
  const char* what;
  QString location;
  QString text;
  std::string block;  // the scene's block when it is not the story's first
  // The code page of a table that holds the texts; 0 when none does.
  int codePage = 1252;
};

// A text shown for a failing case: line breaks and tabs as escapes.
inline std::string Shown(const QString& text) {
  std::string shown;
  for (const QChar c : text) {
    if (c == u'\r') shown += "\\r";
    else if (c == u'\n') shown += "\\n";
    else if (c == u'\t') shown += "\\t";
    else shown += QString(c).toStdString();
  }
  return shown;
}

inline const std::vector<SceneCase>& SceneCases() {
  static const std::vector<SceneCase> cases = {
      {"no text", "Harbour", QString(), R"(HARBOUR\par \par )"},
      {"an empty text", "Harbour", "", R"(HARBOUR\par \par )"},
      {"line breaks only", "Harbour", "\r\n\r\n\n\r\r", R"(HARBOUR\par \par )"},
      {"an empty location", "", "Go.", R"(\par \par Go.\par \par )"},
      {"empty lines vanish, at the ends too", "x", "\r\n\r\nOne.\r\n\r\n\r\nTwo.\r\n\r\n",
       R"(X\par \par One.\par \par Two.\par \par )"},
      {"a lone CR ends a line", "x", "One.\rTwo.", R"(X\par \par One.\par \par Two.\par \par )"},
      {"a lone LF inside a line stays in it", "x", "One.\nTwo.\r\n\nThree.",
       "X\\par \\par One.\nTwo.\\par \\par Three.\\par \\par "},
      {"blanks and then a tab make an action line", "x", "  \tJOE\r\nHi.",
       "X\\par \\par   \tJOE\\par \\par Hi.\\par \\par "},
      {"a cue and its dialogue", "x", "\tJOE \r\nCoffee.", R"(X\par \par )" + Cue("JOE ", "Coffee.")},
      {"a cue's dialogue after empty lines", "x", "\tJOE\r\n\r\n\n\r\nCoffee.\r\nGone.",
       R"(X\par \par )" + Cue("JOE", "Coffee.") + R"(Gone.\par \par )"},
      {"a cue as the last line", "x", "Hi.\r\n\tJOE", R"(X\par \par Hi.\par \par )" + Cue("JOE", "")},
      {"a cue as the last line, line breaks after it", "x", "\tJOE\r\n\r\n", R"(X\par \par )" + Cue("JOE", "")},
      {"two cues in a row: the second is the dialogue", "x", "\tJOE\r\n\tANN\r\nHi.",
       R"(X\par \par )" + Cue("JOE", "\tANN") + R"(Hi.\par \par )"},
      {"the cue's name raised", "x", "\tjoe smith\r\nYes.", R"(X\par \par )" + Cue("JOE SMITH", "Yes.")},
      {"the continuation mark", "x", "\tjane (cont'd)\r\nYes.", R"(X\par \par )" + Cue("JANE (Cont.)", "Yes.")},
      {"a cue that is the mark alone", "x", "\t(Cont'd)\r\nYes.", R"(X\par \par )" + Cue("(Cont.)", "Yes.")},
      {"only the first mark counts, the rest of the line is dropped", "x", "\tBOB(cont) (CONT'D) more\r\nYes.",
       R"(X\par \par )" + Cue("BOB(Cont.)", "Yes.")},
      {"a tab alone is an empty paragraph", "x", "One.\r\n\t\r\nTwo.",
       R"(X\par \par One.\par \par \par Two.\par \par )"},
      {"a tab alone at the end", "x", "One.\r\n\t", R"(X\par \par One.\par \par \par )"},
      {"a tab alone as dialogue is the dialogue", "x", "\tJOE\r\n\t\r\nTwo.",
       R"(X\par \par )" + Cue("JOE", "\t") + R"(Two.\par \par )"},
      {"the dialogue is written unchanged", "x", "\tjoe\r\n  quietly (cont'd) \\b {no}",
       R"(X\par \par )" + Cue("JOE", R"(  quietly (cont'd) \b {no})")},
      {"backslashes and braces reach the file", "{\\b loc}", "{\\i Rain}\\par",
       R"({\B LOC}\par \par {\i Rain}\par\par \par )"},
      {"letters beyond a to z keep their case", u"caf\u00e9 \u00e0 l'\u00e9t\u00e9"_qs, u"\tzo\u00eb\r\nOui."_qs,
       "CAF\xE9 \xE0 L'\xE9T\xE9\\par \\par " + Cue("ZO\xEB", "Oui.")},
      {"the code page's upper half", "x", u"\u20ac \u0152 \u2019 \u00ff"_qs,
       "X\\par \\par \x80 \x8C \x92 \xFF\\par \\par "},
      {"letters beyond the code page as Unicode escapes", u"\u0141\u00f3d\u017a"_qs, u"\t\u0142ukasz\r\n\u015bwit"_qs,
       "\\u321?\xF3" "D\\u378?\\par \\par " + Cue("\\u322?UKASZ", "\\u347?wit"), 1250},
      {"signs beyond every 8-bit code page", "x", u"\U0001F600 \u2603"_qs,
       "X\\par \\par \\u-10179?\\u-8704? \\u9731?\\par \\par ", 0},
  };
  return cases;
}

}  // namespace plotkit::testing
