#pragma once
// The byte stream under an association: a TCP connection in the program, a script in tests.
// Every wait is bounded by the time-out it is given.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dicom/codec.h"

namespace dicom {

using Millis = std::chrono::milliseconds;

// A wait that ran out; the association reports it with its own configured time-out.
class TimeoutError : public DicomError {
 public:
  using DicomError::DicomError;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Raises DicomError when the connection cannot be made within the time-out.
  virtual void Connect(const std::string& host, int port, Millis timeout) = 0;
  // Sends all bytes, in one write when the system takes them at once.
  virtual void Write(const Bytes& bytes, Millis timeout) = 0;
  // Reads up to `max` bytes as soon as some arrive; 0 when the peer has closed. Raises
  // TimeoutError when nothing arrives within the time-out.
  virtual size_t Read(std::uint8_t* buffer, size_t max, Millis timeout) = 0;
  virtual void Close() = 0;
};

// TCP with TCP_NODELAY: every PDU is written whole, so Nagle's algorithm would only add delay.
std::unique_ptr<Transport> MakeSocketTransport();

// "DICOM server 127.0.0.1:4242 did not answer within 10 s": the text of every time-out.
std::string TimeoutText(const std::string& what, Millis timeout);

}  // namespace dicom
