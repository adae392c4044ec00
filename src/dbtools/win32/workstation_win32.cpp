#include "dbtools/win32/workstation_win32.h"

#include <wtsapi32.h>

namespace win32 {
namespace {

// The Citrix library's session query, shaped like its Terminal Services counterpart.
using WFQuerySessionInformationWFn = BOOL(WINAPI*)(HANDLE server, DWORD sessionId, int infoClass,
                                                   LPWSTR* buffer, DWORD* bytesReturned);
using WFFreeMemoryFn = void(WINAPI*)(PVOID memory);

constexpr DWORD kWfCurrentSession = static_cast<DWORD>(-1);
constexpr int kWfClientName = 10;

template <typename Fn>
Fn ProcAddress(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// A returned text buffer of the given size in bytes, cut at its first zero character.
std::string BufferText(const wchar_t* buffer, DWORD bytes) {
  if (!buffer) return std::string();
  if (bytes == 0) return NarrowZ(buffer);
  std::wstring_view text(buffer, bytes / sizeof(wchar_t));
  const size_t end = text.find(L'\0');
  if (end != std::wstring_view::npos) text = text.substr(0, end);
  return Narrow(text);
}

}  // namespace

bool Win32Workstation::IsRemoteSession() { return ::GetSystemMetrics(SM_REMOTESESSION) != 0; }

std::string Win32Workstation::GetLocalComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return std::string();
  return Narrow(std::wstring_view(name, size));
}

std::string Win32Workstation::GetTerminalServerClientName() {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSClientName,
                                     &buffer, &bytes)) {
    const DWORD error = ::GetLastError();
    if (buffer) ::WTSFreeMemory(buffer);
    // Some systems (Wine among them) fail without an error code when there is no client.
    if (error == ERROR_SUCCESS) return std::string();
    throw Win32Error(error);
  }
  const std::string name = BufferText(buffer, bytes);
  ::WTSFreeMemory(buffer);
  return name;
}

std::string Win32Workstation::CitrixClientName() {
  if (!wfapi_.valid()) {
    wfapi_.reset(::LoadLibraryW(L"wfapi.dll"));
    if (!wfapi_.valid()) throw std::runtime_error("An error occurred while trying to load WFAPI.dll!");
  }
  const auto queryW =
      ProcAddress<WFQuerySessionInformationWFn>(wfapi_.get(), "WFQuerySessionInformationW");
  const auto queryA = ::GetProcAddress(wfapi_.get(), "WFQuerySessionInformationA");
  if (!queryW || !queryA) {
    // Not the library we expect: let it go rather than call into it.
    wfapi_.reset();
    return std::string();
  }
  const auto freeMemory = ProcAddress<WFFreeMemoryFn>(wfapi_.get(), "WFFreeMemory");

  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  const BOOL ok = queryW(nullptr, kWfCurrentSession, kWfClientName, &buffer, &bytes);
  const std::string name = ok ? BufferText(buffer, bytes) : std::string();
  if (buffer && freeMemory) freeMemory(buffer);
  return name;
}

}  // namespace win32
