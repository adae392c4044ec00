#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbtools/version_info.h"

namespace fakes {

// Version resources by file name; a file without an entry has none. Records the files read.
class FakeVersionResource : public dbtools::VersionResource {
 public:
  struct Resource {
    std::vector<dbtools::VersionTranslation> translations;
    // Full sub-block path ("\StringFileInfo\041d04b0\ProductName") to text.
    std::map<std::string, std::string> strings;
  };

  std::unique_ptr<dbtools::VersionBlock> Read(const std::string& fileName) override;

  std::map<std::string, Resource> files;
  std::vector<std::string> reads;
};

}  // namespace fakes
