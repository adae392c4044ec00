#pragma once
// Version information of program files, as their version resources give it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dbtools {

struct VersionTranslation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

// One file's version resource, read whole.
class VersionBlock {
 public:
  virtual ~VersionBlock() = default;
  // The translation table ("\VarFileInfo\Translation"), in stored order; empty when absent.
  virtual std::vector<VersionTranslation> Translations() const = 0;
  // The text at a sub-block path such as "\StringFileInfo\041d04b0\ProductName"; nothing when
  // the resource has no such value.
  virtual std::optional<std::string> QueryString(const std::string& subBlock) const = 0;
};

// The version-resource port.
class VersionResource {
 public:
  virtual ~VersionResource() = default;
  // The file's whole version resource; nothing when it has none or it cannot be read.
  virtual std::unique_ptr<VersionBlock> Read(const std::string& fileName) = 0;
};

// The version texts of one program file.
class TCEVersionInfo {
 public:
  // Empty fields until GetInfo is called.
  explicit TCEVersionInfo(VersionResource& resource);
  // The running program's own version information (modulePath is its program file).
  TCEVersionInfo(VersionResource& resource, const std::string& modulePath);

  // Fills the fields from the version resource of the file fName.
  void GetInfo(const std::string& fName);

  std::string FCompanyName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FInternalname;
  std::string FLegalCopyright;
  std::string FLegalTradeMarks;
  std::string FOriginalFilename;
  std::string FProductName;
  std::string FProductVersion;
  std::string FComments;
  std::string FMajorVersion;
  std::string FMinorVersion;
  std::string FRelease;
  std::string FBuild;
  std::string FSpecialBuild;
  std::string FName;

 private:
  VersionResource* resource_;
};

inline constexpr const char* kInfoNotAvailable = "<info not available>";

}  // namespace dbtools
