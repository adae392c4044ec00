// The system's resolver on POSIX: getaddrinfo, each answer as its numeric text.
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "dbtools/host_lookup.h"

namespace dbtools {

// Asks for stream-socket addresses of either family and no service.
std::vector<std::string> SystemHostResolver(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
    throw HostLookupError(::gai_strerror(rc), rc);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    // An entry that cannot be written as numeric text is skipped.
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    // Duplicate addresses are dropped and first-seen order is kept.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  }
  ::freeaddrinfo(found);
  // Raised when every entry was skipped; the code is 0.
  if (addresses.empty()) throw HostLookupError("no address", 0);
  return addresses;
}

}  // namespace dbtools
