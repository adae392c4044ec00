#pragma once
// Host names turned into numeric addresses without holding the calling thread longer than it
// allows: the system's resolver may wait on a name server without any bound of its own.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbtools {

// A host name's numeric addresses ("127.0.0.1", "::1"), in the order to try them. Raises
// HostLookupError when the name has none. It may block: LookupHost runs it on a thread of its own.
using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

// The resolver's failure: its text, and its code (the system's error number; 0 when it has none).
class HostLookupError : public std::runtime_error {
 public:
  HostLookupError(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// No answer within the bound. Its text says only that; the caller names the host.
class HostLookupTimeout : public HostLookupError {
 public:
  HostLookupTimeout() : HostLookupError("no answer from the name resolution", 0) {}
};

// The system's resolver (getaddrinfo), TCP addresses of either family.
std::vector<std::string> SystemHostResolver(const std::string& host);

// Numeric addresses need no resolver: a dotted IPv4 address, or an IPv6 one. Only the form is
// looked at; the socket layer checks the value.
bool IsNumericHost(const std::string& host);

// What a lookup does when the thread's Waiting gives the work up.
enum class WhenGivenUp {
  Abandon,     // raises WorkAbandoned at once
  KeepWaiting  // goes on until the bound: work that is wanted whatever the window shows
};

// The host's numeric addresses. A numeric address or "localhost" is answered at once. A name is
// given to `resolve` on a thread of its own, waited for at most `bound` in slices of
// kWaitSlice with WhileWaiting between them; when the wait ends first (HostLookupTimeout, or
// WorkAbandoned) the thread is left to finish alone and nothing of its answer is used.
std::vector<std::string> LookupHost(const std::string& host, std::chrono::milliseconds bound,
                                    const HostResolver& resolve,
                                    WhenGivenUp whenGivenUp = WhenGivenUp::Abandon);

}  // namespace dbtools
