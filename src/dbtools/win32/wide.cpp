/*
 * Converts between UTF-8 and Windows UTF-16 through the dbtools converters, copying unit by unit
 * between std::u16string and std::wstring, and turns error codes into system message text.
 */
#include "dbtools/win32/wide.h"

#include "dbtools/strconv.h"

namespace win32 {

std::wstring Wide(std::string_view utf8) {
  const std::u16string u16 = dbtools::Utf8ToUtf16(utf8);
  // The unit-by-unit copy relies on wchar_t being 16 bits, as it is on Windows.
  return std::wstring(u16.begin(), u16.end());
}

std::string Narrow(std::wstring_view utf16) {
  return dbtools::Utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string NarrowZ(const wchar_t* text) { return text ? Narrow(std::wstring_view(text)) : std::string(); }

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  // System messages end in a line break, and sometimes a space, which are trimmed here.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  // When the system has no text for the code, the number is shown instead, e.g. "Windows error
  // 87".
  if (text.empty()) return "Windows error " + std::to_string(code);
  return Narrow(text);
}

Win32Error::Win32Error(DWORD code) : std::runtime_error(SystemMessage(code)), code_(code) {}
Win32Error::Win32Error(DWORD code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

}  // namespace win32
