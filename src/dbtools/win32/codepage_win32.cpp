/*
 * Converts between UTF-8 and the system's ANSI and OEM code pages, passing through UTF-16 with the
 * Win32 conversion calls. Each direction first asks for the needed size and then converts into a
 * buffer of exactly that size. A failure throws Win32Error with the system's error code.
 */
#include "dbtools/codepage.h"
#include "dbtools/win32/wide.h"

namespace dbtools {
namespace {

std::string ToBytes(std::string_view utf8, UINT codePage) {
  if (utf8.empty()) return {};
  const std::wstring text = win32::Wide(utf8);
  // No best fit: a character the code page lacks becomes '?' and is never swapped for a look-alike.
  // A system whose code page is UTF-8 refuses the flag; there every character exists.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  // This first call has no buffer and only measures the output length.
  int size = ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  // The retry without flags happens only when the flag itself was refused; any other failure goes
  // on to the throw.
  if (size <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    size = ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  }
  if (size <= 0) throw win32::Win32Error(::GetLastError());
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(),
                        size, nullptr, nullptr);
  return out;
}

std::string FromBytes(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, 0);
  if (size <= 0) throw win32::Win32Error(::GetLastError());
  // The buffer takes the length measured by the first call, so the second call fills it exactly.
  std::wstring text(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return win32::Narrow(text);
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) { return ToBytes(utf8, CP_ACP); }
std::string AnsiToUtf8(std::string_view bytes) { return FromBytes(bytes, CP_ACP); }
std::string Utf8ToOem(std::string_view utf8) { return ToBytes(utf8, CP_OEMCP); }
std::string OemToUtf8(std::string_view bytes) { return FromBytes(bytes, CP_OEMCP); }

}  // namespace dbtools
