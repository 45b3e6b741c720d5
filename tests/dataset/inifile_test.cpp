// The settings file, read and written as the private-profile functions do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "dataset/inifile.h"
#include "story_model.h"
#include "tests/support/file_size_limit.h"

namespace plotkit::testing {
namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    config = dir.path() / "config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  void Write(const std::string& bytes, const std::string& name = "Plotkit.INI") {
    std::filesystem::create_directories(config);
    std::ofstream(config / name, std::ios::binary) << bytes;
  }
  std::string Contents(const std::string& name = "Plotkit.INI") {
    std::ifstream in(config / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TempDir dir;
  std::filesystem::path config;
  std::optional<std::string> saved;
};

TEST_F(IniFile, ReadsAsThePrivateProfileFunctionsDo) {
  Write(
      "; remembered story\r\n"
      "[settings]\r\n"
      "STORY =   The Long Night   \r\n"
      "story = second of the name\r\n"
      "[Registration]\r\n"
      "Author=\"  Ann Writer  \"\r\n"
      "Street=''12 Harbour Road''\r\n"
      "Phone=\"555\r\n"
      "Empty=\r\n");
  TIniFile ini("Plotkit.INI");
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Settings", "Story", "The Long Night"},          // case of names, trimming, first key wins
      {"Registration", "Author", "  Ann Writer  "},     // one pair of quotes removed
      {"Registration", "Street", "'12 Harbour Road'"},  // only one pair
      {"Registration", "Phone", "\"555"},               // no closing quote: kept
      {"Registration", "Empty", ""},
      {"Registration", "CityStateZip", "(default)"},    // missing key
      {"Nowhere", "Story", "(default)"},                // missing section
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), QString(c.expected)) << c.section << "/" << c.key;
}

TEST_F(IniFile, MissingFileGivesTheDefaultAndCreatingTheObjectTouchesNothing) {
  TIniFile ini("Plotkit.INI");
  EXPECT_EQ(ini.ReadString("Settings", "Story", ""), "");
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(IniFile, AFileThatIsNotUtf8ReadsAsWindows1252) {
  Write("[Registration]\nAuthor=Ren\xE9 M\xFCller \x80\n");
  EXPECT_EQ(TIniFile("Plotkit.INI").ReadString("Registration", "Author", ""),
            QString::fromUtf8("Ren\u00e9 M\u00fcller \u20ac"));
  Write("[Registration]\nAuthor=Ren\xC3\xA9\n");
  EXPECT_EQ(TIniFile("Plotkit.INI").ReadString("Registration", "Author", ""), QString::fromUtf8("Ren\u00e9"));
}

TEST_F(IniFile, ValuesAreLimitedTo255Characters) {
  TIniFile ini("Plotkit.INI");
  const QString longValue(300, u'x');
  ini.WriteString("Registration", "Street", longValue);
  EXPECT_EQ(ini.ReadString("Registration", "Street", ""), QString(255, u'x'));
  Write("[Registration]\nStreet=" + std::string(300, 'y') + "\n");
  EXPECT_EQ(ini.ReadString("Registration", "Street", ""), QString(255, u'y'));
}

TEST_F(IniFile, WritingOneKeyKeepsTheRestOfTheFile) {
  Write(
      "; kept comment\n"
      "[Settings]\n"
      "Story=Old\n"
      "Other=kept\n"
      "[Registration]\n"
      "Author=Ann\n");
  TIniFile ini("Plotkit.INI");
  ini.WriteString("SETTINGS", "story", "New one");
  ini.WriteString("Registration", "Phone", QString::fromUtf8("555 \u20ac"));
  ini.WriteString("Fresh", "Key", "value");
  EXPECT_EQ(ini.ReadString("Settings", "Story", ""), "New one");
  EXPECT_EQ(ini.ReadString("Settings", "Other", ""), "kept");
  EXPECT_EQ(ini.ReadString("Registration", "Author", ""), "Ann");
  EXPECT_EQ(ini.ReadString("Registration", "Phone", ""), QString::fromUtf8("555 \u20ac"));
  EXPECT_EQ(ini.ReadString("Fresh", "Key", ""), "value");
  const std::string text = Contents();
  EXPECT_NE(text.find("; kept comment"), std::string::npos);
  EXPECT_NE(text.find("555 \xE2\x82\xAC"), std::string::npos);  // written as UTF-8
  // One Story key, in its old place before Other.
  EXPECT_EQ(text.find("tory"), text.rfind("tory"));
  EXPECT_LT(text.find("New one"), text.find("Other"));
  EXPECT_NE(text.find("Other=kept"), std::string::npos);
}

// A hand-written file: every line but the one written stays as it was, byte
// for byte (comments, blank lines, lines the reader skips, a second key of the
// same name, a second section of the same name, the file's own line ends).
TEST_F(IniFile, WritingOneKeyLeavesEveryOtherLineAlone) {
  const std::string head =
      "; remembered story\r\n"
      "[settings]\r\n";
  const std::string tail =
      "Story=second of the name\r\n"
      "odd line without an equals sign\r\n"
      "\r\n"
      "[Registration]\r\n"
      "Author = Ann\r\n"
      "; about the phone\r\n"
      "\r\n"
      "[SETTINGS]\r\n"
      "Later=kept\r\n"
      "; last line, without its line end";
  Write(head + "STORY =   Old  \r\n" + tail);
  TIniFile ini("Plotkit.INI");
  ini.WriteString("Settings", "Story", "New");
  EXPECT_EQ(Contents(), head + "STORY=New\r\n" + tail);
  EXPECT_EQ(ini.ReadString("Settings", "Story", ""), "New");

  // A key the section lacks goes after the section's last key; a section the
  // file lacks goes at its end.
  ini.WriteString("registration", "Phone", "555");
  ini.WriteString("Fresh", "Key", "value");
  EXPECT_EQ(Contents(), head + "STORY=New\r\n"
                               "Story=second of the name\r\n"
                               "odd line without an equals sign\r\n"
                               "\r\n"
                               "[Registration]\r\n"
                               "Author = Ann\r\n"
                               "Phone=555\r\n"
                               "; about the phone\r\n"
                               "\r\n"
                               "[SETTINGS]\r\n"
                               "Later=kept\r\n"
                               "; last line, without its line end\r\n"
                               "\r\n"
                               "[Fresh]\r\n"
                               "Key=value\r\n");
  EXPECT_EQ(ini.ReadString("Registration", "Phone", ""), "555");
  EXPECT_EQ(ini.ReadString("Registration", "Author", ""), "Ann");
  EXPECT_EQ(ini.ReadString("Fresh", "Key", ""), "value");
}

// A file in Windows-1252 is rewritten in UTF-8 as a whole, so that the value
// written and the old text read back alike.
TEST_F(IniFile, WritingToAWindows1252FileKeepsItsTextReadable) {
  Write("[Registration]\nAuthor=Ren\xE9\n");
  TIniFile ini("Plotkit.INI");
  ini.WriteString("Registration", "Street", QString::fromUtf8("Stra\u00dfe 1"));
  EXPECT_EQ(Contents(), "[Registration]\nAuthor=Ren\xC3\xA9\nStreet=Stra\xC3\x9F" "e 1\n");
  EXPECT_EQ(ini.ReadString("Registration", "Author", ""), QString::fromUtf8("Ren\u00e9"));
}

// A file that is there but cannot be read is not replaced by one that holds
// only the key written: the write fails and the file keeps its settings.
TEST_F(IniFile, AFileThatCannotBeReadIsNotOverwritten) {
  if (geteuid() == 0) GTEST_SKIP() << "the administrator reads every file";
  Write("[Registration]\nAuthor=Ann\n");
  std::filesystem::permissions(config / "Plotkit.INI", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  TIniFile ini("Plotkit.INI");
  EXPECT_EQ(ini.ReadString("Registration", "Author", "(default)"), "(default)");
  try {
    ini.WriteString("Settings", "Story", "S");
    FAIL() << "the write went through";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(e.Message(), "Unable to write to Plotkit.INI");
  }
  std::filesystem::permissions(config / "Plotkit.INI", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  EXPECT_EQ(Contents(), "[Registration]\nAuthor=Ann\n");
}

TEST_F(IniFile, AWriteCutShortByTheDeviceFailsAndKeepsTheFileWhole) {
  const std::string before = "[Settings]\nStory=S\n\n[Registration]\nAuthor=Ann\nPhone=1\n";
  Write(before);
  TIniFile ini("Plotkit.INI");
  {
    const FileSizeLimit full(before.size());
    try {
      ini.WriteString("Registration", "Author", "Ann Writer");
      FAIL() << "the write went through";
    } catch (const EIniFileError& e) {
      EXPECT_EQ(e.Message(), "Unable to write to Plotkit.INI");
    }
  }
  EXPECT_EQ(Contents(), before);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(config)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::filesystem::path>{"Plotkit.INI"});
}

TEST_F(IniFile, BareNameLiesInTheSettingsFolderMadeOnWrite) {
  TIniFile ini("Plotkit.INI");
  EXPECT_EQ(ini.Path(), QString::fromStdString((config / "Plotkit.INI").string()));
  ini.WriteString("Settings", "Story", "S");
  EXPECT_TRUE(std::filesystem::exists(config / "Plotkit.INI"));
  // Without XDG_CONFIG_HOME the folder is ~/.config.
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(TIniFile::SettingsDirectory(), QString::fromLocal8Bit(home) + "/.config");
}

TEST_F(IniFile, AnUnwritableFileFailsWithItsBareName) {
  // The settings folder lies under a regular file, so nothing can be made there.
  { std::ofstream(dir.path() / "plain") << "x"; }
  setenv("XDG_CONFIG_HOME", (dir.path() / "plain" / "config").c_str(), 1);
  TIniFile ini("Plotkit.INI");
  try {
    ini.WriteString("Settings", "Story", "S");
    FAIL() << "the write went through";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(e.Message(), "Unable to write to Plotkit.INI");
  }
  EXPECT_EQ(ini.ReadString("Settings", "Story", "none"), "none");
}

}  // namespace
}  // namespace plotkit::testing
