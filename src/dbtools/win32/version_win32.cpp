/*
 * Reads a file's version resource into an owned byte block and answers translation and string
 * queries on it. Read returns null when the file has no version data or fetching it fails. The
 * pointers VerQueryValueW returns point into data_, so results are copied out before each query
 * returns.
 */
#include "dbtools/win32/version_win32.h"

#include <vector>

#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

class Win32VersionBlock : public dbtools::VersionBlock {
 public:
  explicit Win32VersionBlock(std::vector<BYTE> data) : data_(std::move(data)) {}

  std::vector<dbtools::VersionTranslation> Translations() const override {
    void* value = nullptr;
    UINT length = 0;  // bytes
    std::vector<dbtools::VersionTranslation> result;
    if (!::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length) || !value)
      return result;
    const WORD* words = static_cast<const WORD*>(value);
    // Each translation is two WORDs and length is in bytes: 8 bytes give 4 words and two pairs (i
    // = 0 and 2); an odd trailing word is dropped.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
      result.push_back({words[i], words[i + 1]});
    return result;
  }

  std::optional<std::string> QueryString(const std::string& subBlock) const override {
    void* value = nullptr;
    UINT length = 0;  // characters
    if (!::VerQueryValueW(data_.data(), Wide(subBlock).c_str(), &value, &length) || !value)
      return std::nullopt;
    std::wstring_view text(static_cast<const wchar_t*>(value), length);
    // The returned length may count the terminating zero, so the text is cut at its first zero.
    const size_t end = text.find(L'\0');
    if (end != std::wstring_view::npos) text = text.substr(0, end);
    return Narrow(text);
  }

 private:
  std::vector<BYTE> data_;
};

}  // namespace

std::unique_ptr<dbtools::VersionBlock> Win32VersionResource::Read(const std::string& fileName) {
  const std::wstring path = Wide(fileName);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return nullptr;
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return nullptr;
  return std::make_unique<Win32VersionBlock>(std::move(data));
}

}  // namespace win32
