#include "dicom/association.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace dicom {
namespace {

constexpr std::uint8_t kPatientRootContext = 1;
constexpr std::uint8_t kStudyRootContext = 3;
constexpr std::uint16_t kCFindRq = 0x0020;
constexpr std::uint16_t kCFindRsp = 0x8020;
constexpr std::uint16_t kNoDataSet = 0x0101;

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

Bytes EncodeCommand(DataSet command) {
  const Bytes body = EncodeImplicitLittleEndian(command);
  command.SetValue(MakeTag(0x0000, 0x0000), std::to_string(body.size()), true);
  return EncodeImplicitLittleEndian(command);
}

}  // namespace

Association::Association(Transport& transport, AssociationParams params)
    : transport_(transport), params_(std::move(params)) {}

Association::~Association() {
  if (state_ == AssociationState::Requested || state_ == AssociationState::Established) Abort();
}

void Association::Request() {
  const std::string peer = params_.host + ":" + std::to_string(params_.port);
  transport_.Connect(params_.host, params_.port, params_.deadline);
  state_ = AssociationState::Requested;
  AssociatePdu rq;
  rq.calledAe = params_.calledAe;
  rq.callingAe = params_.callingAe;
  rq.contexts = {{kPatientRootContext, kPatientRootFind, {kImplicitLittleEndian}, 0},
                 {kStudyRootContext, kStudyRootFind, {kImplicitLittleEndian}, 0}};
  rq.user = {kOurMaxPduLength, kImplementationClassUid, kImplementationVersion};
  Send(rq);
  const Pdu answer = ReadPdu();
  if (const auto* rj = std::get_if<AssociateRjPdu>(&answer)) {
    transport_.Close();
    state_ = AssociationState::Aborted;
    throw DicomError(RejectText(*rj));
  }
  const auto* ac = std::get_if<AssociatePdu>(&answer);
  if (!ac || !ac->accept) Unexpected(answer, "the association's acceptance");
  peerMaxPdu_ = ac->user.maxPduLength;
  bool patientRoot = false, studyRoot = false;
  for (const PresentationContext& pc : ac->contexts) {
    const bool ok = pc.result == 0 && pc.transferSyntaxes.size() == 1 &&
                    pc.transferSyntaxes[0] == kImplicitLittleEndian;
    if (pc.id == kPatientRootContext) patientRoot = ok;
    if (pc.id == kStudyRootContext) studyRoot = ok;
  }
  // Patient Root first: it takes queries at every level, and some servers ignore the patient id
  // of an image-level query under Study Root.
  if (patientRoot) {
    findContext_ = kPatientRootContext;
    findSopClass_ = kPatientRootFind;
  } else if (studyRoot) {
    findContext_ = kStudyRootContext;
    findSopClass_ = kStudyRootFind;
  } else {
    Abort();
    throw DicomError("The DICOM server " + params_.calledAe + " at " + peer +
                     " accepted neither Patient Root nor Study Root C-FIND");
  }
  state_ = AssociationState::Established;
}

std::vector<DataSet> Association::Find(const DataSet& identifier) {
  if (state_ != AssociationState::Established) throw DicomError("No association");
  const std::uint16_t messageId = nextMessageId_++;
  DataSet command;
  command.SetValue(MakeTag(0x0000, 0x0002), findSopClass_, true);
  command.SetValue(MakeTag(0x0000, 0x0100), std::to_string(kCFindRq), true);
  command.SetValue(MakeTag(0x0000, 0x0110), std::to_string(messageId), true);
  command.SetValue(MakeTag(0x0000, 0x0700), "0", true);
  command.SetValue(MakeTag(0x0000, 0x0800), "1", true);
  SendMessage(findContext_, EncodeCommand(command), true);
  SendMessage(findContext_, EncodeImplicitLittleEndian(identifier), false);

  std::vector<DataSet> matches;
  for (;;) {
    const DataSet response = DecodeDataSet(ReadMessage(true), Encoding{});
    if (!response.HasValue(MakeTag(0x0000, 0x0100)) || !response.HasValue(MakeTag(0x0000, 0x0900)))
      throw DicomError("Invalid C-FIND response: command field or status missing");
    const int field = response.GetIntValue(MakeTag(0x0000, 0x0100));
    if (field != kCFindRsp)
      throw DicomError("Unexpected DIMSE command 0x" + Hex4(static_cast<unsigned>(field)) +
                       " in answer to C-FIND");
    const auto status = static_cast<std::uint16_t>(response.GetIntValue(MakeTag(0x0000, 0x0900)));
    const bool hasDataSet = !response.HasValue(MakeTag(0x0000, 0x0800)) ||
                            response.GetIntValue(MakeTag(0x0000, 0x0800)) != kNoDataSet;
    std::string identifierBytes;
    if (hasDataSet) identifierBytes = ReadMessage(false);
    if (status == kStatusPending || status == kStatusPendingWarning) {
      matches.push_back(DecodeDataSet(identifierBytes, Encoding{}));
      continue;
    }
    if (status == kStatusSuccess || status == kStatusCancel) return matches;
    std::string text = "C-FIND failed with status 0x" + Hex4(status);
    const std::string comment = response.GetValue(MakeTag(0x0000, 0x0902));
    if (!comment.empty()) text += ": " + comment;
    throw DicomError(text);
  }
}

void Association::Release() {
  if (state_ != AssociationState::Established) return;
  try {
    Send(ReleasePdu{false});
    const Pdu answer = ReadPdu();
    // Whatever comes, the association is over; only a reply is the polite end.
    (void)answer;
  } catch (const DicomError&) {
  }
  transport_.Close();
  state_ = AssociationState::Released;
}

void Association::Abort() {
  if (state_ == AssociationState::Requested || state_ == AssociationState::Established) {
    // A courtesy to the peer, never waited for: the time may be up, or the wait given up.
    try {
      transport_.Write(EncodePdu(AbortPdu{0, 0}), Deadline(Millis(0)));
    } catch (const std::exception&) {
    }
  }
  transport_.Close();
  state_ = AssociationState::Aborted;
}

Pdu Association::ReadPdu() {
  const Deadline& deadline = params_.deadline;
  const std::string peer = params_.calledAe + " at " + params_.host + ":" + std::to_string(params_.port);
  const std::string silent =
      TimeoutText("The DICOM server " + peer + " did not answer", deadline.Total());
  std::string bytes;
  auto readUpTo = [&](size_t size) {
    while (bytes.size() < size) {
      if (deadline.Passed()) throw TimeoutError(silent);
      std::uint8_t buffer[16384];
      const size_t want = std::min(sizeof buffer, size - bytes.size());
      size_t got;
      try {
        got = transport_.Read(buffer, want, deadline);
      } catch (const TimeoutError&) {
        throw TimeoutError(silent);
      }
      if (got == 0) throw DicomError("The DICOM server " + peer + " closed the connection");
      bytes.append(reinterpret_cast<const char*>(buffer), got);
    }
  };
  readUpTo(6);
  const std::uint32_t length = PduBodyLength(bytes);
  readUpTo(6 + static_cast<size_t>(length));
  return DecodePdu(bytes);
}

void Association::Send(const Pdu& pdu) { transport_.Write(EncodePdu(pdu), params_.deadline); }

void Association::SendMessage(std::uint8_t contextId, const Bytes& data, bool command) {
  // Each PDU carries one PDV; the peer's limit counts the whole PDU body.
  size_t chunk = peerMaxPdu_ > 6 ? peerMaxPdu_ - 6 : data.size();
  if (chunk == 0) chunk = 1;
  size_t at = 0;
  do {
    const size_t size = std::min(chunk, data.size() - at);
    Pdv pdv;
    pdv.contextId = contextId;
    pdv.command = command;
    pdv.last = at + size == data.size();
    pdv.data.assign(reinterpret_cast<const char*>(data.data()) + at, size);
    Send(PDataPdu{{std::move(pdv)}});
    at += size;
  } while (at < data.size());
}

std::string Association::ReadMessage(bool command) {
  std::string message;
  for (;;) {
    while (pending_.empty()) {
      Pdu pdu = ReadPdu();
      auto* data = std::get_if<PDataPdu>(&pdu);
      if (!data) Unexpected(pdu, "a C-FIND response");
      pending_ = std::move(data->items);
    }
    Pdv pdv = std::move(pending_.front());
    pending_.erase(pending_.begin());
    if (pdv.contextId != findContext_)
      throw DicomError("Response on presentation context " + std::to_string(pdv.contextId) +
                       ", expected " + std::to_string(findContext_));
    if (pdv.command != command)
      throw DicomError(command ? "Expected a command, got a data set" : "Expected a data set, got a command");
    message += pdv.data;
    if (message.size() > kMaxAcceptedPduLength)
      throw DicomError("DIMSE message exceeds the limit");
    if (pdv.last) return message;
  }
}

void Association::Unexpected(const Pdu& pdu, const std::string& waitingFor) {
  std::string text;
  if (const auto* abort = std::get_if<AbortPdu>(&pdu)) text = AbortText(*abort);
  else text = "Unexpected PDU while waiting for " + waitingFor;
  transport_.Close();
  state_ = AssociationState::Aborted;
  throw DicomError(text);
}

std::vector<DataSet> FindOverAssociation(Transport& transport, const AssociationParams& params,
                                         const DataSet& identifier) {
  Association association(transport, params);
  try {
    association.Request();
    std::vector<DataSet> matches = association.Find(identifier);
    association.Release();
    return matches;
  } catch (...) {
    association.Abort();
    throw;
  }
}

}  // namespace dicom
