/*
 * Checks TCEVersionInfo, which fills its string fields from a file's version resource as served by
 * FakeVersionResource. Built with a path, it reads that file at once. GetInfo reads another file
 * into the same object and overwrites every field. The texts come from the StringFileInfo block
 * named by the first translation, and FFileVersion is also split into major, minor, release and
 * build. A file the fake lacks, or one with no translations, gets "<info not available>" in each
 * text field except FName and FSpecialBuild, which is left empty.
 */
#include "dbtools/version_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_version_resource.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;

constexpr const char* kProgram = "C:\\Program Files\\Clinic\\floater.exe";

// Builds one translation, language 0x041D with code page 0x04B0. Its strings sit under "041d04b0",
// the two values in lowercase four-digit hex, which is the block name the reader looks up for that
// translation.
fakes::FakeVersionResource::Resource SwedishResource(const std::string& fileVersion) {
  return {{{0x041D, 0x04B0}},
          {{"\\StringFileInfo\\041d04b0\\FileVersion", fileVersion},
           {"\\StringFileInfo\\041d04b0\\ProductName", "Quentora Dental Floater"}}};
}

TEST(TCEVersionInfo, WithoutUsableResourceEveryFieldIsNotAvailable) {
  fakes::FakeVersionResource resource;
  // The SpecialBuild string makes the constructor leave a non-empty FSpecialBuild for the loop to
  // overwrite.
  resource.files[kProgram] = SwedishResource("4.10.2.0");
  resource.files[kProgram].strings["\\StringFileInfo\\041d04b0\\SpecialBuild"] = "beta";
  // This file has strings but an empty translation table, so there is no block name to look them
  // up under and the resource counts as unusable.
  resource.files["empty-table.dll"] = {{}, {{"\\StringFileInfo\\041d04b0\\CompanyName", "X"}}};

  // "notes.txt" has no entry in the fake at all, so the two files cover a missing resource and an
  // unusable one.
  for (const std::string file : {"notes.txt", "empty-table.dll"}) {
    SCOPED_TRACE(file);
    TCEVersionInfo info(resource, kProgram);  // holds an earlier file's texts first
    info.GetInfo(file);
    EXPECT_EQ(info.FName, file);
    for (const std::string* field :
         {&info.FCompanyName, &info.FFileDescription, &info.FFileVersion, &info.FInternalname,
          &info.FLegalCopyright, &info.FLegalTradeMarks, &info.FOriginalFilename,
          &info.FProductName, &info.FProductVersion, &info.FComments, &info.FMajorVersion,
          &info.FMinorVersion, &info.FRelease, &info.FBuild})
      EXPECT_EQ(*field, "<info not available>");
    EXPECT_EQ(info.FSpecialBuild, "");  // not carried over from the earlier file
  }
}

TEST(TCEVersionInfo, ReadsTheStringsOfTheFirstTranslation) {
  fakes::FakeVersionResource resource;
  auto& file = resource.files[kProgram];
  // Both translations carry the same names, so only the order of the translations decides which
  // texts are read.
  file.translations = {{0x041D, 0x04B0}, {0x0409, 0x04E4}};
  const char* const names[] = {"CompanyName",    "FileDescription",  "FileVersion",
                               "InternalName",   "LegalCopyright",   "LegalTradeMarks",
                               "OriginalFilename", "ProductName",    "ProductVersion",
                               "SpecialBuild"};
  for (const char* name : names) {
    file.strings[std::string("\\StringFileInfo\\041d04b0\\") + name] = std::string("sv ") + name;
    file.strings[std::string("\\StringFileInfo\\040904e4\\") + name] = std::string("en ") + name;
  }
  // Comments exists only under the second translation.
  file.strings["\\StringFileInfo\\040904e4\\Comments"] = "only in English";

  const TCEVersionInfo info(resource, kProgram);  // the running program's own file
  // Construction with a path reads exactly that one file.
  EXPECT_THAT(resource.reads, ElementsAre(kProgram));
  EXPECT_EQ(info.FName, kProgram);
  EXPECT_EQ(info.FCompanyName, "sv CompanyName");
  EXPECT_EQ(info.FFileDescription, "sv FileDescription");
  EXPECT_EQ(info.FFileVersion, "sv FileVersion");
  EXPECT_EQ(info.FInternalname, "sv InternalName");
  EXPECT_EQ(info.FLegalCopyright, "sv LegalCopyright");
  EXPECT_EQ(info.FLegalTradeMarks, "sv LegalTradeMarks");
  EXPECT_EQ(info.FOriginalFilename, "sv OriginalFilename");
  EXPECT_EQ(info.FProductName, "sv ProductName");
  EXPECT_EQ(info.FProductVersion, "sv ProductVersion");
  EXPECT_EQ(info.FSpecialBuild, "sv SpecialBuild");
  // A name missing from the first block comes back empty. The reader neither falls back to the
  // next translation nor writes the placeholder text.
  EXPECT_EQ(info.FComments, "");  // missing for the first translation
}

TEST(TCEVersionInfo, SplitsTheFileVersion) {
  // Example trace: "4,10.2.0" holds a ".", so only "." splits it, giving "4,10", "2" and "0" with
  // no fourth part, so the build is empty. A text with no separator at all puts the placeholder in
  // every part.
  struct Case {
    std::string fileVersion;
    std::string major, minor, release, build;
  } const cases[] = {
      {"4.10.2.0", "4", "10", "2", "0"},
      {"4,10,2,0", "4", "10", "2", "0"},
      {"1.2.3.4.5", "1", "2", "3", "4.5"},  // the fourth part takes the rest
      {"4,10.2.0", "4,10", "2", "0", ""},   // a "." wins over ","
      {"4.10", "4", "10", "", ""},          // missing parts stay empty
      {"4", "<info not available>", "<info not available>", "<info not available>",
       "<info not available>"},
      {"", "<info not available>", "<info not available>", "<info not available>",
       "<info not available>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileVersion);
    fakes::FakeVersionResource resource;
    resource.files[kProgram] = SwedishResource(c.fileVersion);
    // The object is built without a path, and GetInfo then reads kProgram, so these checks see
    // what GetInfo fills.
    TCEVersionInfo info(resource);
    info.GetInfo(kProgram);
    // The unsplit text stays in FFileVersion whatever the split gives.
    EXPECT_EQ(info.FFileVersion, c.fileVersion);
    EXPECT_EQ(info.FMajorVersion, c.major);
    EXPECT_EQ(info.FMinorVersion, c.minor);
    EXPECT_EQ(info.FRelease, c.release);
    EXPECT_EQ(info.FBuild, c.build);
    // Splitting leaves the other strings alone, even when every part gets the placeholder.
    EXPECT_EQ(info.FProductName, "Quentora Dental Floater");
  }
}

}  // namespace
}  // namespace dbtools
