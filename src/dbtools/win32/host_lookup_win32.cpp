// The system's resolver on Windows: GetAddrInfoW, each answer as its numeric text.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "dbtools/host_lookup.h"
#include "dbtools/win32/wide.h"

namespace dbtools {
namespace {

// Winsock for as long as the lookup runs: the lookup may run on past everything else.
class WinsockScope {
 public:
  WinsockScope() {
    WSADATA data;
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0)
      throw HostLookupError(win32::SystemMessage(static_cast<DWORD>(error)), error);
  }
  ~WinsockScope() { ::WSACleanup(); }
  WinsockScope(const WinsockScope&) = delete;
  WinsockScope& operator=(const WinsockScope&) = delete;
};

}  // namespace

std::vector<std::string> SystemHostResolver(const std::string& host) {
  const WinsockScope winsock;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (const int rc = ::GetAddrInfoW(win32::Wide(host).c_str(), nullptr, &hints, &found); rc != 0)
    throw HostLookupError(win32::SystemMessage(static_cast<DWORD>(rc)), rc);
  std::vector<std::string> addresses;
  for (const ADDRINFOW* a = found; a; a = a->ai_next) {
    wchar_t text[NI_MAXHOST];
    if (::GetNameInfoW(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, NI_MAXHOST,
                       nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    const std::string address = win32::NarrowZ(text);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
  ::FreeAddrInfoW(found);
  if (addresses.empty()) throw HostLookupError("no address", WSANO_DATA);
  return addresses;
}

}  // namespace dbtools
