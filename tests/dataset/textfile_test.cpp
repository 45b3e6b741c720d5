// The text-file output and its error codes.
#include <gtest/gtest.h>

#include <QString>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <cerrno>

#include "dataset/textfile.h"
#include "story_model.h"

namespace plotkit::testing {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int CodeOfCheck(TTextFile& file) {
  try {
    CheckFileResult(file);
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), InOutErrorMessage(e.ErrorCode));
    return e.ErrorCode;
  }
  return 0;
}

TEST(TextFile, WritesTheBytesUnchangedAndReplacesAnExistingFile) {
  TempDir dir;
  { std::ofstream("out.rtf") << "an older and longer text that must go"; }
  TTextFile file;
  CreateTextFile(file, "out.rtf");
  CheckFileResult(file);
  WriteTextBlock(file, std::string_view("{\\rtf1 \xA9 caf\xE9}", 14));
  WriteLineEnd(file);
  WriteTextBlock(file, "\\par }");
  WriteLineEnd(file);
  CloseTextFile(file);
  CheckFileResult(file);
  EXPECT_EQ(Contents("out.rtf"), std::string("{\\rtf1 \xA9 caf\xE9}\r\n\\par }\r\n"));
}

TEST(TextFile, MessagesOfTheCodes) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},        {3, "Invalid filename"},       {4, "Too many open files"},
      {5, "File access denied"},    {15, "Invalid drive"},         {100, "Read beyond end of file"},
      {101, "Disk full"},           {106, "Invalid numeric input"}, {42, "I/O error 42"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(InOutErrorMessage(code), QString(message)) << code;
}

TEST(TextFile, CodesOfTheSystemsFailures) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 3},   {ENOTDIR, 3},   {EMFILE, 4},    {EACCES, 5},   {EROFS, 5},
      {ENOSPC, 101}, {EDQUOT, 101},  {EIO, 160},     // a failing device is no access problem
      {EBADF, EBADF},                                // any other keeps its number ...
      {ENETUNREACH, 160},                            // ... unless it would read as a full disk
  };
  for (const auto& [osError, code] : cases) EXPECT_EQ(InOutErrorCode(osError), code) << osError;
  EXPECT_EQ(InOutErrorMessage(InOutErrorCode(EIO)), "I/O error 160");
}

TEST(TextFile, CreationFailures) {
  TempDir dir;
  { std::ofstream("plain") << "x"; }
  std::filesystem::create_directory("folder");
  const std::pair<const char*, int> cases[] = {
      {"missing/out.rtf", 3},  // no such folder
      {"plain/out.rtf", 3},    // a folder that is a regular file
      {"folder", 5},           // a folder in place of the file
  };
  for (const auto& [name, code] : cases) {
    TTextFile file;
    CreateTextFile(file, name);
    EXPECT_EQ(CodeOfCheck(file), code) << name;
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST(TextFile, AnUnwritableFolderIsAccessDenied) {
  TempDir dir;
  std::filesystem::create_directory("locked");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::replace);
  std::vector<std::string> names;
  if (geteuid() != 0) names.push_back("locked/out.rtf");  // the administrator writes there all the same
  // A folder of the system that refuses new files to everyone.
  if (std::filesystem::is_directory("/sys")) names.push_back("/sys/out.rtf");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    TTextFile file;
    CreateTextFile(file, QString::fromStdString(name));
    EXPECT_EQ(CodeOfCheck(file), 5) << name;
    EXPECT_FALSE(file.IsOpen());
  }
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  EXPECT_FALSE(std::filesystem::exists("locked/out.rtf"));
}

TEST(TextFile, AFailedStepIsReportedAtTheNextCheckAndTheStepsBetweenDoNothing) {
  TempDir dir;
  TTextFile file;
  CreateTextFile(file, "missing/out.rtf");
  // Not reported yet; these do nothing.
  WriteTextBlock(file, "title");
  WriteLineEnd(file);
  CreateTextFile(file, "second.rtf");
  EXPECT_FALSE(std::filesystem::exists("second.rtf"));
  EXPECT_EQ(CodeOfCheck(file), 3);
  // Reported once: the next check finds nothing.
  EXPECT_EQ(CodeOfCheck(file), 0);
}

TEST(TextFile, AFullDeviceIsDiskFull) {
  TTextFile file;
  CreateTextFile(file, "/dev/full");
  CheckFileResult(file);
  WriteTextBlock(file, "title page");
  WriteLineEnd(file);
  EXPECT_EQ(CodeOfCheck(file), 101);
  CloseTextFile(file);
  EXPECT_EQ(CodeOfCheck(file), 0);
}

TEST(TextFile, WhatWasWrittenBeforeAFailureStaysInTheFile) {
  TempDir dir;
  {
    TTextFile file;
    CreateTextFile(file, "out.rtf");
    WriteTextBlock(file, "kept");
    WriteLineEnd(file);
    CheckFileResult(file);
    // The file object goes away without a close: the file is closed all the same.
  }
  EXPECT_EQ(Contents("out.rtf"), "kept\r\n");
}

}  // namespace
}  // namespace plotkit::testing
