/*
 * Checks the environment helpers against fake files and a fake message sink. The program folder
 * comes from the current directory, in the case stored on disk and with a trailing backslash. The
 * temp folder gets a trailing backslash or raises an error, and a special folder is either found
 * or absent. The FindFiles tests share one folder in which files and sub-folders interleave. They
 * check the order of results, case-insensitive masks, one masked listing per folder, and that an
 * enumeration failure posts one message while keeping what the other listings gave.
 */
#include "dbtools/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fakes/fake_files.h"
#include "fakes/fake_messages.h"

namespace dbtools {
namespace {

using List = std::vector<std::string>;

// The current directory wins over the module's folder ("module elsewhere"). A path that matches a
// folder on disk in another case takes the stored case, as in "c:\\APPS\\clinic" becoming
// "C:\\Apps\\Clinic\\". A path unknown to the fakes keeps its text and only gains a backslash, and
// a drive root already ending in one is left as it is.
TEST(GetProgramFolder, CurrentDirectoryInStoredCaseWithBackslash) {
  struct Case {
    const char* name;
    std::string current, expected;
  } const cases[] = {
      {"case from disk", "c:\\APPS\\clinic", "C:\\Apps\\Clinic\\"},
      {"module elsewhere", "C:\\Work", "C:\\Work\\"},
      {"folder not on disk", "C:\\Apps\\gone", "C:\\Apps\\gone\\"},
      {"drive root", "C:\\", "C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case, so no state carries over between cases.
    fakes::FakeFiles files;
    files.AddFile("C:\\Apps\\Clinic\\floater.exe");
    files.AddFolder("C:\\Work");
    files.modulePath = "C:\\Apps\\Clinic\\floater.exe";
    files.currentDirectory = c.current;
    EXPECT_EQ(GetProgramFolder(files), c.expected);
  }
}

TEST(GetProgramFolder, UnreadableCurrentDirectoryRaises) {
  fakes::FakeFiles files;
  // nullopt makes the fake fail to report a current directory, and the exact error text is
  // checked.
  files.currentDirectory = std::nullopt;
  try {
    GetProgramFolder(files);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to get Current path");
  }
}

TEST(GetTempFolder, EnsuresTrailingBackslashAndRaisesWithoutOne) {
  fakes::FakeFiles files;
  files.tempPath = "C:\\Temp";
  EXPECT_EQ(GetTempFolder(files), "C:\\Temp\\");
  files.tempPath = "C:\\Temp\\";
  EXPECT_EQ(GetTempFolder(files), "C:\\Temp\\");
  // An empty temp path is the failing case, even though it could be given a backslash.
  files.tempPath = "";
  try {
    GetTempFolder(files);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to generate temporary path");
  }
}

TEST(GetSpecialFolder, FoundOrNothing) {
  fakes::FakeFiles files;
  files.specialFolders[kCsidlAppData] = "C:\\users\\anna\\AppData\\Roaming";
  EXPECT_EQ(GetSpecialFolder(files, kCsidlAppData), "C:\\users\\anna\\AppData\\Roaming");
  // An id with no entry gives nullopt, not an empty string.
  EXPECT_EQ(GetSpecialFolder(files, kCsidlProgramFilesCommon), std::nullopt);
}

// A data-links folder: files and sub-folders interleaved, so that the enumeration meets a
// sub-folder before the first file, and another one after it.
class FindFilesTest : public ::testing::Test {
 protected:
  // Insertion order sets listing order. Early comes before the first file, and Late and Late\\Deep
  // exist only through the files added under them, after a.udl.
  void SetUp() override {
    files.AddFolder("C:\\Links\\Early");
    files.AddFile("C:\\Links\\Early\\e.udl");
    files.AddFile("C:\\Links\\notes.txt");
    files.AddFile("C:\\Links\\a.udl");
    files.AddFile("C:\\Links\\Late\\Deep\\d.UDL");
    files.AddFile("C:\\Links\\Late\\readme.txt");
    files.AddFile("C:\\Links\\B.Udl");
  }
  fakes::FakeFiles files;
  fakes::FakeMessages messages;
};

// Early's file comes first because its folder is listed before any file. The masked matches of the
// top folder follow, then the later sub-folders. B.Udl and d.UDL show that the mask ignores case.
TEST_F(FindFilesTest, MaskListsMatchesWithFullPathsInEverySubFolder) {
  // Sub-folders after a folder's first file are searched too (Late, Late\Deep).
  EXPECT_EQ(FindFiles(files, messages, "C:\\Links\\", "*.udl"),
            (List{"C:\\Links\\Early\\e.udl", "C:\\Links\\a.udl", "C:\\Links\\B.Udl",
                  "C:\\Links\\Late\\Deep\\d.UDL"}));
  EXPECT_TRUE(messages.errors.empty());
  // The masked listing is made once per folder, not once per file.
  EXPECT_EQ(std::count(files.enumerated.begin(), files.enumerated.end(), "C:\\Links\\*.udl"), 1);
}

TEST_F(FindFilesTest, EmptyOrBlankMaskListsEveryFileAtAnyDepth) {
  const List every{"C:\\Links\\Early\\e.udl",       "C:\\Links\\notes.txt",
                   "C:\\Links\\a.udl",              "C:\\Links\\Late\\Deep\\d.UDL",
                   "C:\\Links\\Late\\readme.txt",   "C:\\Links\\B.Udl"};
  // Without a mask the results follow plain listing order. A folder given without a trailing
  // backslash gives the same full paths, and a single blank is treated like an empty mask.
  EXPECT_EQ(FindFiles(files, messages, "C:\\Links", ""), every);
  EXPECT_EQ(FindFiles(files, messages, "C:\\Links", " "), every);
  EXPECT_TRUE(messages.errors.empty());
}

TEST_F(FindFilesTest, IntoAppendsToTheGivenList) {
  List list{"kept"};
  // The returned reference is the list passed in, with its earlier entries kept ahead of the
  // results.
  List& result = FindFilesInto(files, messages, "C:\\Links\\Late", "*.txt", list);
  EXPECT_EQ(&result, &list);
  EXPECT_EQ(list, (List{"kept", "C:\\Links\\Late\\readme.txt"}));
}

TEST_F(FindFilesTest, FailingFolderIsReportedAndTheRestIsKept) {
  // The failure is keyed by the wildcard pattern for Late, so the whole Late subtree, Deep
  // included, is lost. The message joins a fixed heading, two carriage returns and the system
  // text.
  files.FailEnumeration("C:\\Links\\Late\\*", "Åtkomst nekad.");
  EXPECT_EQ(FindFiles(files, messages, "C:\\Links", ""),
            (List{"C:\\Links\\Early\\e.udl", "C:\\Links\\notes.txt", "C:\\Links\\a.udl",
                  "C:\\Links\\B.Udl"}));
  EXPECT_EQ(messages.errors, List{"Det gick inte att skanna efter filer!\r\rÅtkomst nekad."});
}

TEST_F(FindFilesTest, FailingMaskedListingStillSearchesSubFolders) {
  // Only the masked listing of the top folder fails, so a.udl and B.Udl are lost. The sub-folders
  // come from a separate listing and are still searched.
  files.FailEnumeration("C:\\Links\\*.udl", "Nätverket svarar inte.");
  EXPECT_EQ(FindFiles(files, messages, "C:\\Links", "*.udl"),
            (List{"C:\\Links\\Early\\e.udl", "C:\\Links\\Late\\Deep\\d.UDL"}));
  EXPECT_EQ(messages.errors,
            List{"Det gick inte att skanna efter filer!\r\rNätverket svarar inte."});
}

TEST_F(FindFilesTest, FailingTopFolderGivesMessageAndNothing) {
  // Once the top folder's full listing fails, nothing is returned and only one message is posted.
  files.FailEnumeration("C:\\Links\\*", "Enheten är inte klar.");
  EXPECT_TRUE(FindFiles(files, messages, "C:\\Links", "*.udl").empty());
  EXPECT_EQ(messages.errors.size(), 1u);
}

}  // namespace
}  // namespace dbtools
