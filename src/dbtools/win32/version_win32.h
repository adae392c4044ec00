#pragma once
// The version-resource port on Windows.
#include <memory>
#include <string>

#include "dbtools/version_info.h"

namespace win32 {

class Win32VersionResource : public dbtools::VersionResource {
 public:
  std::unique_ptr<dbtools::VersionBlock> Read(const std::string& fileName) override;
};

}  // namespace win32
