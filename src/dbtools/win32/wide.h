#pragma once
// The Win32 side's common ground: UTF-16 at the call and the system's error text. Only win32/
// files include this (it brings <windows.h>).
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// A wide buffer filled by a Win32 call, cut at its first zero.
std::string NarrowZ(const wchar_t* text);

// The system's message text for an error code, without the trailing line break.
std::string SystemMessage(DWORD code);

// An error raised from a failed Win32 call; what() is the system's own message.
class Win32Error : public std::runtime_error {
 public:
  explicit Win32Error(DWORD code);
  Win32Error(DWORD code, const std::string& message);
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

}  // namespace win32
