/*
 * Maps the port's registry roots to Win32 keys, builds security attributes with a null DACL on
 * request, creates or opens a key to write one string value, and reads one value into a fixed
 * buffer. CreateKeyAndWrite reports each step separately in its WriteOutcome: keyError when the
 * key cannot be obtained, otherwise keyObtained and then whether the value was written. Read
 * returns nothing on any failure, including data that does not fit. Keys are closed by UniqueHKey
 * when each call returns.
 */
#include "dbtools/win32/registry_win32.h"

#include <array>
#include <optional>
#include <string>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

// A value outside the three listed roots falls back to the current user.
HKEY RootKey(dbtools::RegistryRoot root) {
  switch (root) {
    case dbtools::RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case dbtools::RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case dbtools::RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

// The last error is read before the message is built; the text is the given phrase plus the
// number, e.g. code 5 gives "Unable to initialize security descriptor. Windows error=5".
[[noreturn]] void RaiseSecurityError(const char* what) {
  const DWORD code = ::GetLastError();
  throw Win32Error(code,
                   std::string(what) + " Windows error=" + std::to_string(static_cast<int>(code)));
}

}  // namespace

OpenAccess::OpenAccess() {
  if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION))
    RaiseSecurityError("Unable to initialize security descriptor.");
  // Present but null: no access-control list at all, which grants everyone full access.
  if (!::SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE))
    RaiseSecurityError("Unable to set security descriptor dacl.");
  // The attributes point at descriptor_ in the same object, so the object must stay in place while
  // a call uses them.
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = TRUE;
}

dbtools::Registry::WriteOutcome Win32Registry::CreateKeyAndWrite(dbtools::RegistryRoot root,
                                                                 const std::string& subKey,
                                                                 const std::string& name,
                                                                 const std::string& value,
                                                                 bool openAccess) {
  // The attributes live until the function returns, which outlasts the create call; without
  // openAccess a null pointer gives the key the default security.
  std::optional<OpenAccess> access;
  if (openAccess) access.emplace();

  WriteOutcome outcome;
  HKEY raw = nullptr;
  const LSTATUS created =
      ::RegCreateKeyExW(RootKey(root), Wide(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                        access ? access->get() : nullptr, &raw, nullptr);
  // On failure only keyError is set: keyObtained stays false and no write is tried.
  if (created != ERROR_SUCCESS) {
    outcome.keyError = SystemMessage(static_cast<DWORD>(created));
    return outcome;
  }
  const UniqueHKey key(raw);
  outcome.keyObtained = true;

  const std::wstring data = Wide(value);
  // The byte count includes the terminating zero, e.g. "abc" gives (3 + 1) * 2 = 8 bytes.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with its zero
  outcome.written =
      ::RegSetValueExW(key.get(), Wide(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS;
  return outcome;
}

std::optional<std::string> Win32Registry::Read(dbtools::RegistryRoot root,
                                               const std::string& subKey, const std::string& name,
                                               uint32_t extraAccess) {
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(RootKey(root), Wide(subKey).c_str(), 0, KEY_READ | extraAccess, &raw) !=
      ERROR_SUCCESS)
    return std::nullopt;
  const UniqueHKey key(raw);

  // Room for kMaxReadChars characters and the value's own terminating zero, plus a zero of our
  // own: data of any type (or a string stored without its zero) still ends in one.
  std::array<wchar_t, kMaxReadChars + 2> buffer{};
  // The size offered leaves out the buffer's last element, so that element is never written and
  // stays zero; a value longer than 513 characters' worth of bytes makes the query fail, and Read
  // returns nothing.
  DWORD size = (kMaxReadChars + 1) * sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), Wide(name).c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // NarrowZ stops at the first zero, so the value's own terminator or the reserved final zero ends
  // the text.
  return NarrowZ(buffer.data());
}

}  // namespace win32
