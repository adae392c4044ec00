/*
 * Tests Win32VersionResource and TCEVersionInfo against the built floater.exe, reached through
 * Wine's Z: drive, and against a text file that has no resource. Read returns a block, or null
 * when there is nothing to read. The block's Translations and QueryString give the raw entries.
 * TCEVersionInfo fills its F-fields from the same resource, either in the constructor that takes a
 * path or through a later GetInfo call.
 */
#include "dbtools/win32/version_win32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

// A Unix path of the build as Wine's Z: drive shows it.
std::string WinePath(std::string unixPath) {
  // For example, "/build/src/floater.exe" becomes "Z:\build\src\floater.exe".
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

// FLOATER_BIN_DIR must be a string literal, since it is joined to the suffix at compile time.
std::string ProgramFile() { return WinePath(FLOATER_BIN_DIR "/src/floater.exe"); }

TEST(Win32VersionResource, ReadsTheProgramsResource) {
  Win32VersionResource resource;
  const auto block = resource.Read(ProgramFile());
  ASSERT_NE(block, nullptr) << ProgramFile();
  const auto translations = block->Translations();
  // There must be exactly one translation; its language and code page, written as lower-case hex,
  // make the "041d04b0" part of the query paths below.
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].language, 0x041D);
  EXPECT_EQ(translations[0].codePage, 0x04B0);
  EXPECT_EQ(block->QueryString("\\StringFileInfo\\041d04b0\\InternalName"), "floater");
  // A string the block lacks reads as nullopt rather than as an empty string.
  EXPECT_EQ(block->QueryString("\\StringFileInfo\\041d04b0\\Comments"), std::nullopt);

  // The constructor that takes a path reads the resource at once.
  dbtools::TCEVersionInfo info(resource, ProgramFile());
  EXPECT_EQ(info.FFileVersion, "4.10.2.0");
  EXPECT_EQ(info.FProductVersion, "4.10.2.0");
  EXPECT_EQ(info.FMajorVersion, "4");
  EXPECT_EQ(info.FMinorVersion, "10");
  EXPECT_EQ(info.FRelease, "2");
  EXPECT_EQ(info.FBuild, "0");
  EXPECT_EQ(info.FProductName, "Quentora Dental Floater");
  EXPECT_EQ(info.FFileDescription, "Quentora Dental Floater – aktuell patient i Tovald32");
  // Expected to be empty here, whereas a file without a resource gives the placeholder text seen
  // in the next test.
  EXPECT_EQ(info.FLegalCopyright, "");
}

TEST(Win32VersionResource, FileWithoutResourceHasNoInfo) {
  wchar_t temp[MAX_PATH + 1] = {};
  // GetTempPathW returns 0 on failure; the buffer has room for MAX_PATH characters plus the
  // terminator.
  ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::string textFile = NarrowZ(temp) + "version_win32_test.txt";
  {
    std::ofstream out(Wide(textFile).c_str());
    out << "no resource here\r\n";
    // The stream is closed at the end of this scope, so the file is complete before it is read.
    ASSERT_TRUE(out.good());
  }

  Win32VersionResource resource;
  // Read gives nullptr both for a file without a resource and for a file that does not exist.
  EXPECT_EQ(resource.Read(textFile), nullptr);
  EXPECT_EQ(resource.Read(NarrowZ(temp) + "no-such-file.exe"), nullptr);

  dbtools::TCEVersionInfo info(resource);
  info.GetInfo(textFile);
  // Every field is set to the placeholder "<info not available>" instead of being left empty.
  EXPECT_EQ(info.FCompanyName, "<info not available>");
  EXPECT_EQ(info.FProductVersion, "<info not available>");
  EXPECT_EQ(info.FMajorVersion, "<info not available>");
  EXPECT_EQ(info.FBuild, "<info not available>");
  ::DeleteFileW(Wide(textFile).c_str());
}

}  // namespace
}  // namespace win32
