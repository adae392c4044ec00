#pragma once
// A transport whose far end is a C-FIND server in memory: it decodes what the client writes and
// answers through `answer`, or stays silent, or closes.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dicom/association.h"
#include "dicom/pdu.h"
#include "dicom/transport.h"

namespace fakes {

class FakeDicomTransport : public dicom::Transport {
 public:
  void Connect(const std::string& host, int port, const dicom::Deadline& deadline) override;
  void Write(const dicom::Bytes& bytes, const dicom::Deadline& deadline) override;
  size_t Read(std::uint8_t* buffer, size_t max, const dicom::Deadline& deadline) override;
  void Close() override { closed = true; }

  // Queues bytes for the client to read.
  void Reply(const dicom::Pdu& pdu);
  void ReplyBytes(std::string bytes) { replies.push_back(std::move(bytes)); }

  // Called for every PDU the client writes; the default acts as a C-FIND server that accepts
  // both contexts (Patient Root unless `patientRoot` is false), agrees to relational queries
  // when `relational`, and answers each query with `matches(identifier)` and `finalStatus`.
  std::function<void(const dicom::Pdu&)> answer;
  std::function<std::vector<dicom::DataSet>(const dicom::DataSet&)> matches;
  std::uint16_t finalStatus = dicom::kStatusSuccess;
  bool patientRoot = true;
  bool relational = true;
  std::uint32_t maxPduLength = 16384;
  // How many bytes a read hands over at most: small values cut PDUs anywhere.
  size_t readChunk = 1 << 20;
  std::optional<std::string> connectError;

  std::vector<dicom::Pdu> written;  // every PDU the client wrote, decoded
  std::vector<size_t> writeSizes;
  std::vector<dicom::DataSet> queries;  // the identifiers the client sent
  std::deque<std::string> replies;
  std::string connectedTo;
  bool closed = false;
  // The end of the deadline every connect, write and read was given.
  std::vector<dicom::Clock::time_point> deadlines;

 private:
  void ActAsFindServer(const dicom::Pdu& pdu);
  std::string commandBytes_, dataBytes_;
};

// The C-FIND response command as a server writes it.
dicom::DataSet FindResponse(std::uint16_t status, bool withDataSet, int messageId = 1);

}  // namespace fakes
