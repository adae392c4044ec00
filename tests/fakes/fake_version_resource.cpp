/*
 * Looks up a file's canned resource by exact name and logs every read. It returns a block holding
 * a copy of that resource, or null when there is none.
 */
#include "fakes/fake_version_resource.h"

namespace fakes {
namespace {

class FakeVersionBlock : public dbtools::VersionBlock {
 public:
  explicit FakeVersionBlock(FakeVersionResource::Resource resource)
      : resource_(std::move(resource)) {}

  std::vector<dbtools::VersionTranslation> Translations() const override {
    return resource_.translations;
  }
  std::optional<std::string> QueryString(const std::string& subBlock) const override {
    // Sub-block paths must match exactly, including case.
    const auto it = resource_.strings.find(subBlock);
    if (it == resource_.strings.end()) return std::nullopt;
    return it->second;
  }

 private:
  FakeVersionResource::Resource resource_;
};

}  // namespace

std::unique_ptr<dbtools::VersionBlock> FakeVersionResource::Read(const std::string& fileName) {
  reads.push_back(fileName);
  const auto it = files.find(fileName);
  if (it == files.end()) return nullptr;
  // The block holds its own copy, so later changes to `files` do not affect a block already
  // returned.
  return std::make_unique<FakeVersionBlock>(it->second);
}

}  // namespace fakes
