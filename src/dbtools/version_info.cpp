/*
 * Reads a program file's version resource through the VersionResource port and copies its string
 * values into TCEVersionInfo's public fields. GetInfo uses the first translation to build the
 * string-table path, reads each named value, then splits FileVersion into major, minor, release
 * and build. A missing resource or translation table, or a version text without a separator,
 * leaves the affected fields at kInfoNotAvailable. The resource is held by pointer, not owned, so
 * it must outlive the object.
 */
#include "dbtools/version_info.h"

#include <array>
#include <cstdio>

namespace dbtools {
namespace {

// The four parts of a version text split at sep; missing parts stay empty, the fourth takes the
// rest.
std::array<std::string, 4> SplitVersion(const std::string& text, char sep) {
  std::array<std::string, 4> parts;
  size_t start = 0;
  // Only the first three parts stop at a separator, and the loop ends once the text runs out:
  // "1.2" gives "1", "2", "", "" and "1.2.3.4.5" gives a fourth part "4.5".
  for (size_t i = 0; i < parts.size() && start != std::string::npos; ++i) {
    const size_t end = i + 1 < parts.size() ? text.find(sep, start) : std::string::npos;
    parts[i] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? std::string::npos : end + 1;
  }
  return parts;
}

}  // namespace

TCEVersionInfo::TCEVersionInfo(VersionResource& resource) : resource_(&resource) {}

TCEVersionInfo::TCEVersionInfo(VersionResource& resource, const std::string& modulePath)
    : resource_(&resource) {
  GetInfo(modulePath);
}

void TCEVersionInfo::GetInfo(const std::string& fName) {
  // FName is set before reading, so it names the file even when the file has no resource.
  FName = fName;
  std::string* const versionParts[4] = {&FMajorVersion, &FMinorVersion, &FRelease, &FBuild};

  const std::unique_ptr<VersionBlock> block = resource_->Read(fName);
  const std::vector<VersionTranslation> translations =
      block ? block->Translations() : std::vector<VersionTranslation>();
  if (translations.empty()) {
    for (std::string* field : {&FCompanyName, &FFileDescription, &FFileVersion, &FInternalname,
                               &FLegalCopyright, &FLegalTradeMarks, &FOriginalFilename,
                               &FProductName, &FProductVersion, &FComments})
      *field = kInfoNotAvailable;
    for (std::string* part : versionParts) *part = kInfoNotAvailable;
    // Not part of the "not available" set, but must not keep an earlier file's text.
    FSpecialBuild.clear();
    return;
  }

  // Eight hex digits plus the terminating NUL; language 0x041d with code page 0x04b0 gives
  // "041d04b0".
  char langCodePage[9];
  std::snprintf(langCodePage, sizeof langCodePage, "%04x%04x", translations.front().language,
                translations.front().codePage);
  const std::string prefix = std::string("\\StringFileInfo\\") + langCodePage + "\\";
  const auto read = [&](const char* name) {
    // A value the resource lacks becomes an empty text, not kInfoNotAvailable.
    return block->QueryString(prefix + name).value_or(std::string());
  };
  FCompanyName = read("CompanyName");
  FFileDescription = read("FileDescription");
  FFileVersion = read("FileVersion");
  FInternalname = read("InternalName");
  FLegalCopyright = read("LegalCopyright");
  FLegalTradeMarks = read("LegalTradeMarks");
  FOriginalFilename = read("OriginalFilename");
  FProductName = read("ProductName");
  FProductVersion = read("ProductVersion");
  FComments = read("Comments");
  FSpecialBuild = read("SpecialBuild");

  // A dot wins when both appear; "1,2,3,4" is split at its commas.
  const char sep = FFileVersion.find('.') != std::string::npos   ? '.'
                   : FFileVersion.find(',') != std::string::npos ? ','
                                                                 : '\0';
  if (sep == '\0') {
    for (std::string* part : versionParts) *part = kInfoNotAvailable;
    return;
  }
  const std::array<std::string, 4> parts = SplitVersion(FFileVersion, sep);
  for (size_t i = 0; i < parts.size(); ++i) *versionParts[i] = parts[i];
}

}  // namespace dbtools
