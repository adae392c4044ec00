#pragma once
// The byte stream under an association: a TCP connection in the program, a script in tests.
// Every wait ends by the conversation's deadline, and waits in slices that let the user-interface
// thread keep its window alive and give the conversation up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbtools/host_lookup.h"
#include "dicom/codec.h"

namespace dicom {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The time one source's whole conversation of a count may take (connect, association, every
// query, release): every wait of it ends when the time is up, whatever waited before.
class Deadline {
 public:
  // The time starts now.
  explicit Deadline(Millis total) : total_(total), end_(Clock::now() + total) {}
  // What is left of it; never below 0.
  Millis Left() const;
  bool Passed() const { return Clock::now() >= end_; }
  // The whole time, as messages name it.
  Millis Total() const { return total_; }
  Clock::time_point End() const { return end_; }

 private:
  Millis total_;
  Clock::time_point end_;
};

// A wait that ran out; the association reports it with the conversation's whole time.
class TimeoutError : public DicomError {
 public:
  using DicomError::DicomError;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Raises DicomError when the connection cannot be made by the deadline.
  virtual void Connect(const std::string& host, int port, const Deadline& deadline) = 0;
  // Sends all bytes, in one write when the system takes them at once.
  virtual void Write(const Bytes& bytes, const Deadline& deadline) = 0;
  // Reads up to `max` bytes as soon as some arrive; 0 when the peer has closed. Raises
  // TimeoutError when nothing arrives by the deadline.
  virtual size_t Read(std::uint8_t* buffer, size_t max, const Deadline& deadline) = 0;
  virtual void Close() = 0;
};

// TCP with TCP_NODELAY: every PDU is written whole, so Nagle's algorithm would only add delay.
// Host names go to `resolve` within what is left of the deadline.
std::unique_ptr<Transport> MakeSocketTransport(
    dbtools::HostResolver resolve = dbtools::SystemHostResolver);

// Waits until `ready(slice)` says so, asking it with slices of at most dbtools::kWaitSlice,
// until the deadline; between slices the thread's Waiting may give the conversation up, which
// raises dbtools::WorkAbandoned. False when the time ran out.
bool WaitInSlices(const Deadline& deadline, const std::function<bool(Millis slice)>& ready);

// The host's numeric addresses, looked up within what is left of the deadline; raises
// DicomError when it has none or the time runs out.
std::vector<std::string> ResolveWithin(const std::string& host, const Deadline& deadline,
                                       const dbtools::HostResolver& resolve);

// "DICOM server 127.0.0.1:4242 did not answer within 10 s": the text of every time-out.
std::string TimeoutText(const std::string& what, Millis timeout);

}  // namespace dicom
