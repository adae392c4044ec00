/*
 * Exercises the Win32 file layer against real folders created under the system's temporary folder:
 * listing by mask with sizes and last-write times, the errors enumeration raises, the stored case
 * of paths, the current directory and the temporary and special folders. Each fixture test gets
 * its own folder named with the process id, built with raw Win32 calls and removed in TearDown by
 * a depth-first walk over the same Enumerate call being tested. FindFiles results are sorted
 * before they are compared, so the checks do not depend on the order the system lists entries in.
 */
#include "dbtools/win32/files_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "dbtools/environment.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "fakes/fake_messages.h"

namespace win32 {
namespace {

using List = std::vector<std::string>;

// Deletes depth first: files are deleted and subfolders emptied before RemoveDirectoryW runs,
// because that call only removes an empty folder. The "." and ".." entries are skipped, since
// following them would recurse into the folder itself or its parent. Failures are ignored, so
// whatever cannot be deleted is left behind.
void RemoveTree(Win32Files& files, const std::string& folder) {
  for (const auto& entry : files.Enumerate(folder + "\\*")) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = folder + "\\" + entry.name;
    if (entry.isFolder) {
      RemoveTree(files, path);
    } else {
      ::DeleteFileW(Wide(path).c_str());
    }
  }
  ::RemoveDirectoryW(Wide(folder).c_str());
}

// Upper-cases each character of the wide form and narrows it back, so that two paths differing
// only in case compare equal.
std::string Upper(const std::string& text) {
  std::wstring wide = Wide(text);
  for (wchar_t& c : wide) c = static_cast<wchar_t>(std::towupper(c));
  return Narrow(wide);
}

// A folder of the test's own below the temporary folder, removed afterwards.
class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder ends in a backslash, so the name is appended directly; the process id
    // keeps two test runs from sharing the folder.
    root = dbtools::GetTempFolder(files) + "files_win32_test_" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(Wide(root).c_str(), nullptr)) << root;
    // Done after CreateDirectoryW because LongPath only takes the stored case for parts that
    // exist, so root must be on disk first.
    root = files.LongPath(root);  // the temporary folder may come in its short form
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(savedCurrent.c_str());
    RemoveTree(files, root);
  }
  void MakeFolder(const std::string& relative) {
    ASSERT_TRUE(::CreateDirectoryW(Wide(root + "\\" + relative).c_str(), nullptr)) << relative;
  }
  void MakeFile(const std::string& relative) {
    const UniqueHandle file(::CreateFileW(Wide(root + "\\" + relative).c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << relative;
  }
  void MakeTree() {
    MakeFile("a.udl");
    MakeFile("notes.txt");
    MakeFolder("Sub");
    MakeFile("Sub\\b.UDL");
    MakeFile("Sub\\x.txt");
    MakeFolder("Sub\\Deep");
    MakeFile("Sub\\Deep\\c.udl");
    MakeFolder("Empty");
    MakeFolder("folder.udl");  // a folder is never listed as a file
  }
  // Sorting is byte-wise, so an upper-case name sorts before a lower-case one: for example
  // "\Sub..." comes before "\a.udl".
  List Find(const std::string& mask) {
    List found = dbtools::FindFiles(files, messages, root, mask);
    std::sort(found.begin(), found.end());
    return found;
  }

  Win32Files files;
  fakes::FakeMessages messages;
  std::string root;
  std::wstring savedCurrent = [] {
    wchar_t buffer[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, buffer);
    return std::wstring(buffer);
  }();
};

TEST_F(Win32FilesTest, FindFilesOverARealTree) {
  MakeTree();
  // The mask matches regardless of case, so "b.UDL" is found. The folder "folder.udl" and the
  // empty folder "Empty" add nothing, and "Deep" sorts before "b.UDL" because 'D' < 'b'.
  EXPECT_EQ(Find("*.udl"), (List{root + "\\Sub\\Deep\\c.udl", root + "\\Sub\\b.UDL", root + "\\a.udl"}));
  // An empty mask lists every file at every depth, but no folders.
  EXPECT_EQ(Find(""), (List{root + "\\Sub\\Deep\\c.udl", root + "\\Sub\\b.UDL", root + "\\Sub\\x.txt",
                            root + "\\a.udl", root + "\\notes.txt"}));
  EXPECT_EQ(Find("*.none"), List{});
  // A root that does not exist gives an empty list and, as the next line checks, no error message.
  EXPECT_TRUE(dbtools::FindFiles(files, messages, root + "\\Missing", "").empty());
  EXPECT_TRUE(messages.errors.empty());
}

// The count keeps what it read of a file while its size and last write stay the same: both
// must come from the listing and follow a rewrite.
TEST_F(Win32FilesTest, FilesComeWithTheirSizeAndLastWrite) {
  MakeFolder("Sub");
  const std::string path = root + "\\Sub\\x.dcm";
  auto Write = [&](const std::string& bytes, std::uint64_t lastWrite) {
    const UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    // FILETIME holds the 64-bit count of 100 ns ticks split into a low and a high 32-bit half.
    FILETIME time{static_cast<DWORD>(lastWrite), static_cast<DWORD>(lastWrite >> 32)};
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
  };
  Write("12345", 133000000000000000ull);
  auto found = dbtools::FindFilesWithStamps(files, messages, root, "");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, path);
  EXPECT_EQ(found[0].size, 5u);
  EXPECT_EQ(found[0].lastWrite, 133000000000000000ll);
  // 133000000010000000 − 133000000000000000 = 10000000 ticks, which is one second later, so both
  // the size and the time change on the rewrite.
  Write("1234", 133000000010000000ull);
  found = dbtools::FindFilesWithStamps(files, messages, root, "");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 4u);
  EXPECT_EQ(found[0].lastWrite, 133000000010000000ll);
}

TEST_F(Win32FilesTest, EnumerateReportsSystemErrors) {
  // No match and a missing folder both give an empty list, while a name with the invalid character
  // '|' raises Win32Error. Enumerate therefore keeps "nothing there" apart from other system
  // errors.
  EXPECT_TRUE(files.Enumerate(root + "\\*.none").empty());
  EXPECT_TRUE(files.Enumerate(root + "\\Missing\\*").empty());
  EXPECT_THROW(files.Enumerate(root + "\\bad|name\\*"), Win32Error);
}

TEST_F(Win32FilesTest, ProgramFolderTakesTheStoredCaseOfTheCurrentDirectory) {
  MakeFolder("CaseTest");
  const std::string expected = root + "\\CaseTest\\";
  // Once without and once with the program's own file name in the folder.
  for (const bool withProgram : {false, true}) {
    SCOPED_TRACE(withProgram ? "program file present" : "program file absent");
    if (withProgram) {
      const std::string module = files.ModulePath();
      // Creates a file named after the running executable. If the module path had no backslash,
      // find_last_of would return npos, npos + 1 would wrap to 0, and the whole path would be used
      // as the name.
      MakeFile("CaseTest\\" + module.substr(module.find_last_of('\\') + 1));
    }
    // The current directory is set in upper case; the check on the next line compares
    // case-insensitively, while GetProgramFolder must return the stored case with a trailing
    // backslash whether or not the program file is present.
    ASSERT_TRUE(::SetCurrentDirectoryW(Wide(Upper(root) + "\\CASETEST").c_str()));
    EXPECT_EQ(Upper(*files.CurrentDirectory()), Upper(root) + "\\CASETEST");
    EXPECT_EQ(dbtools::GetProgramFolder(files), expected);
  }
  // Parts that exist take the stored case, the rest stays as given.
  EXPECT_EQ(files.LongPath(Upper(root) + "\\CASETEST\\Not There\\x.exe"),
            root + "\\CaseTest\\Not There\\x.exe");
}

TEST_F(Win32FilesTest, CurrentDirectoryTooLongForItsBufferRaises) {
  std::string deep = root;
  // Appends 41-character components ("\" followed by 40 copies of 'a', then 'b', …) until the path
  // is at least MAX_PATH + 20 = 280 characters long, so CurrentDirectory's MAX_PATH buffer cannot
  // hold it.
  for (int i = 0; deep.size() < MAX_PATH + 20; ++i) {
    deep += "\\" + std::string(40, static_cast<char>('a' + i));
    ASSERT_TRUE(::CreateDirectoryW(Wide(deep).c_str(), nullptr)) << deep;
  }
  if (!::SetCurrentDirectoryW(Wide(deep).c_str())) GTEST_SKIP() << "the system refuses so long a current directory";
  EXPECT_EQ(files.CurrentDirectory(), std::nullopt);
  // The inner catch checks the exact message and then rethrows, so EXPECT_THROW still sees the
  // std::runtime_error.
  EXPECT_THROW(
      try { dbtools::GetProgramFolder(files); } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to get Current path");
        throw;
      },
      std::runtime_error);
}

TEST(Win32Files, TempAndSpecialFolders) {
  Win32Files files;
  const std::string temp = dbtools::GetTempFolder(files);
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_NE(::GetFileAttributesW(Wide(temp).c_str()), INVALID_FILE_ATTRIBUTES) << temp;

  const auto appData = dbtools::GetSpecialFolder(files, dbtools::kCsidlAppData);
  ASSERT_TRUE(appData.has_value());
  // Expects the profile under C:\Users\, so this check depends on the machine using the default
  // Windows layout and system drive.
  EXPECT_EQ(Upper(appData->substr(0, 9)), "C:\\USERS\\");
  EXPECT_TRUE(appData->ends_with("\\AppData\\Roaming")) << *appData;
  EXPECT_EQ(dbtools::GetSpecialFolder(files, dbtools::kCsidlProgramFilesCommon),
            "C:\\Program Files\\Common Files");
}

}  // namespace
}  // namespace win32
