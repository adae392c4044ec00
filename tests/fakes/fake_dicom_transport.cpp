/*
 * Plays the far end of a DICOM connection in memory. Write decodes each client write as one whole
 * PDU and hands it either to `answer` or to the built-in C-FIND server. The server queues encoded
 * reply PDUs in `replies`, and Read hands those bytes out in chunks. Each connect, write and read
 * first records the end of its deadline.
 */
#include "fakes/fake_dicom_transport.h"

#include <algorithm>

#include "dbtools/waiting.h"

namespace fakes {

using namespace dicom;

dicom::DataSet FindResponse(std::uint16_t status, bool withDataSet, int messageId) {
  DataSet command;
  command.SetValue(MakeTag(0x0000, 0x0002), kPatientRootFind, true);
  command.SetValue(MakeTag(0x0000, 0x0100), std::to_string(0x8020), true);
  command.SetValue(MakeTag(0x0000, 0x0120), std::to_string(messageId), true);
  command.SetValue(MakeTag(0x0000, 0x0800), withDataSet ? "0" : std::to_string(0x0101), true);
  command.SetValue(MakeTag(0x0000, 0x0900), std::to_string(status), true);
  return command;
}

void FakeDicomTransport::Connect(const std::string& host, int port, const Deadline& deadline) {
  deadlines.push_back(deadline.End());
  // The deadline is logged before the configured error is thrown, so failed connects appear in
  // deadlines too.
  if (connectError) throw DicomError(*connectError);
  connectedTo = host + ":" + std::to_string(port);
  closed = false;
}

void FakeDicomTransport::Write(const Bytes& bytes, const Deadline& deadline) {
  deadlines.push_back(deadline.End());
  writeSizes.push_back(bytes.size());
  const Pdu pdu = DecodePdu(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  written.push_back(pdu);
  if (answer) answer(pdu);
  else ActAsFindServer(pdu);
}

size_t FakeDicomTransport::Read(std::uint8_t* buffer, size_t max, const Deadline& deadline) {
  deadlines.push_back(deadline.End());
  // A silent peer: a real transport would ask the thread's Waiting while it waits.
  if (replies.empty() && dbtools::WhileWaiting()) throw dbtools::WorkAbandoned();
  if (replies.empty())
    throw TimeoutError(TimeoutText("The DICOM server did not answer", deadline.Total()));
  std::string& front = replies.front();
  if (front.empty()) {  // an empty reply stands for the peer closing
    replies.pop_front();
    return 0;
  }
  // For example, max 100, readChunk 16 and 40 bytes queued hand over 16 bytes and leave 24 in the
  // front reply for the next read.
  const size_t count = std::min({max, readChunk, front.size()});
  std::copy(front.begin(), front.begin() + static_cast<long>(count), buffer);
  front.erase(0, count);
  if (front.empty()) replies.pop_front();
  return count;
}

void FakeDicomTransport::Reply(const Pdu& pdu) {
  const Bytes bytes = EncodePdu(pdu);
  replies.emplace_back(bytes.begin(), bytes.end());
}

void FakeDicomTransport::ActAsFindServer(const Pdu& pdu) {
  if (const auto* rq = std::get_if<AssociatePdu>(&pdu)) {
    AssociatePdu ac = *rq;
    ac.accept = true;
    for (auto& pc : ac.contexts) {
      // Every context gets result 0 except Patient Root, which gets 3 when patientRoot is false;
      // each context is answered with implicit little endian only.
      pc.result = !patientRoot && pc.abstractSyntax == kPatientRootFind ? 3 : 0;
      pc.transferSyntaxes = {kImplicitLittleEndian};
    }
    ac.user.maxPduLength = maxPduLength;
    if (!relational) ac.user.extended.clear();
    Reply(ac);
  } else if (const auto* data = std::get_if<PDataPdu>(&pdu)) {
    for (const Pdv& pdv : data->items) {
      (pdv.command ? commandBytes_ : dataBytes_) += pdv.data;
      // Fragments accumulate across PDVs and PDUs. A query is answered only when the last fragment
      // of a data set arrives, by which point its command has been gathered.
      if (!pdv.last || pdv.command) continue;
      // The message id comes from the gathered command, and both buffers are cleared before
      // replying so that the next query starts empty.
      const int messageId = DecodeDataSet(commandBytes_, Encoding{}).GetIntValue(MakeTag(0x0000, 0x0110));
      const DataSet identifier = DecodeDataSet(dataBytes_, Encoding{});
      queries.push_back(identifier);
      commandBytes_.clear();
      dataBytes_.clear();
      auto send = [&](const DataSet& set, bool command) {
        const Bytes encoded = EncodeImplicitLittleEndian(set);
        Reply(PDataPdu{{Pdv{pdv.contextId, command, true, std::string(encoded.begin(), encoded.end())}}});
      };
      // Each match is sent as a pending response command followed by the match itself, each in its
      // own PDU; the final status follows even when there are no matches.
      if (matches) {
        for (const DataSet& match : matches(identifier)) {
          send(FindResponse(kStatusPending, true, messageId), true);
          send(match, false);
        }
      }
      send(FindResponse(finalStatus, false, messageId), true);
    }
  } else if (const auto* release = std::get_if<ReleasePdu>(&pdu); release && !release->reply) {
    // Only a release request gets an answer; a release reply, or any other PDU, gets none.
    Reply(ReleasePdu{true});
  }
}

}  // namespace fakes
