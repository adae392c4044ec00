/*
 * Runs one C-FIND as the requesting side of a DICOM association over a Transport. Request checks
 * both AE titles, connects, offers Patient Root and Study Root FIND with relational extended
 * negotiation, and records which models the server accepted. Find picks a model, sends the command
 * and identifier as P-DATA, and collects pending identifiers until a final status. Each read waits
 * on the one deadline in params_, and ReadMessage keeps the PDVs of the last P-DATA in pending_ so
 * that they are taken one at a time. Release, Abort and Unexpected close the transport and set
 * state_, which the destructor checks.
 */
#include "dicom/association.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace dicom {
namespace {

// Presentation context IDs are odd; these two name the Patient Root and Study Root offers here and
// in every later P-DATA.
constexpr std::uint8_t kPatientRootContext = 1;
constexpr std::uint8_t kStudyRootContext = 3;
constexpr std::uint16_t kCFindRq = 0x0020;
constexpr std::uint16_t kCFindRsp = 0x8020;
// The data set type (0000,0800) value that says no identifier follows; any other value says one
// does.
constexpr std::uint16_t kNoDataSet = 0x0101;
// One command or identifier: far beyond any real one, short of exhausting memory.
constexpr size_t kMaxMessageLength = 16 * 1024 * 1024;

// 0001 and Bxxx: the query completed, with a warning.
bool IsWarning(std::uint16_t status) { return status == 0x0001 || (status & 0xF000) == 0xB000; }

// Upper-cased so that a level written as "image" still matches "IMAGE" in Find's checks.
std::string QueryLevel(const DataSet& identifier) {
  std::string level = identifier.GetValue(MakeTag(0x0008, 0x0052));
  std::transform(level.begin(), level.end(), level.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return level;
}

// Masked to 16 bits, so 0xA700 gives "A700"; eight characters hold the four digits and the
// terminator.
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The group length (0000,0000) counts the bytes of the other command elements, so the command is
// encoded once without it to measure them, then again with it set: a 74-byte body gives "74".
Bytes EncodeCommand(DataSet command) {
  const Bytes body = EncodeImplicitLittleEndian(command);
  command.SetValue(MakeTag(0x0000, 0x0000), std::to_string(body.size()), true);
  return EncodeImplicitLittleEndian(command);
}

}  // namespace

Association::Association(Transport& transport, AssociationParams params)
    : transport_(transport), params_(std::move(params)) {}

// An association still being requested or in use gets an A-ABORT; a released or aborted one is
// left alone.
Association::~Association() {
  if (state_ == AssociationState::Requested || state_ == AssociationState::Established) Abort();
}

void Association::Request() {
  // Both titles are checked before connecting, so a bad title raises with nothing sent; the role
  // text goes into AeTitleProblem's message.
  for (const auto& [ae, role] : {std::pair{params_.callingAe, "anropande"}, {params_.calledAe, "anropade"}}) {
    const std::string problem = AeTitleProblem(ae, role);
    if (!problem.empty()) throw DicomError(problem);
  }
  const std::string peer = params_.host + ":" + std::to_string(params_.port);
  transport_.Connect(params_.host, params_.port, params_.deadline);
  // From here on the destructor or Abort sends an A-ABORT if anything throws.
  state_ = AssociationState::Requested;
  AssociatePdu rq;
  rq.calledAe = params_.calledAe;
  rq.callingAe = params_.callingAe;
  patientRoot_ = {kPatientRootContext, kPatientRootFind};
  studyRoot_ = {kStudyRootContext, kStudyRootFind};
  // The empty fourth field is the extended negotiation list, filled by the loop below.
  rq.user = {kOurMaxPduLength, kImplementationClassUid, kImplementationVersion, {}};
  for (const FindModel* model : {&patientRoot_, &studyRoot_}) {
    rq.contexts.push_back({model->contextId, model->sopClass, {kImplicitLittleEndian}, 0});
    // The count's image queries give the patient id alone, which takes relational queries.
    rq.user.extended.push_back({model->sopClass, std::string(1, '\x01')});
  }
  Send(rq);
  const Pdu answer = ReadPdu();
  // A rejection closes without an A-ABORT, and the Aborted state keeps the destructor from sending
  // one.
  if (const auto* rj = std::get_if<AssociateRjPdu>(&answer)) {
    transport_.Close();
    state_ = AssociationState::Aborted;
    throw DicomError(RejectText(*rj));
  }
  const auto* ac = std::get_if<AssociatePdu>(&answer);
  // Unexpected never returns: it closes the connection and raises, so `ac` is valid below.
  if (!ac || !ac->accept) Unexpected(answer, "the association's acceptance");
  // SendMessage sizes its PDVs from this; 0 means the peer set no limit.
  peerMaxPdu_ = ac->user.maxPduLength;
  // A model counts as accepted only with result 0 and exactly Implicit VR Little Endian. It is
  // relational only when the server answered its extended negotiation with a first byte of 1.
  for (FindModel* model : {&patientRoot_, &studyRoot_}) {
    for (const PresentationContext& pc : ac->contexts)
      if (pc.id == model->contextId)
        model->accepted = pc.result == 0 && pc.transferSyntaxes.size() == 1 &&
                          pc.transferSyntaxes[0] == kImplicitLittleEndian;
    for (const ExtendedNegotiation& extended : ac->user.extended)
      if (extended.sopClassUid == model->sopClass)
        model->relational = !extended.info.empty() && extended.info[0] == 1;
  }
  // The state is still Requested here, so Abort sends the A-ABORT before the error is raised.
  if (!patientRoot_.accepted && !studyRoot_.accepted) {
    Abort();
    throw DicomError("The DICOM server " + params_.calledAe + " at " + peer +
                     " accepted neither Patient Root nor Study Root C-FIND");
  }
  state_ = AssociationState::Established;
}

// Any other SOP class gives null, so Relational answers false for it.
const Association::FindModel* Association::ModelOf(const std::string& sopClass) const {
  if (sopClass == patientRoot_.sopClass) return &patientRoot_;
  if (sopClass == studyRoot_.sopClass) return &studyRoot_;
  return nullptr;
}

bool Association::Relational(const std::string& sopClass) const {
  const FindModel* model = ModelOf(sopClass);
  return model && model->accepted && model->relational;
}

std::vector<DataSet> Association::Find(const DataSet& identifier) {
  if (state_ != AssociationState::Established) throw DicomError("No association");
  // Patient Root first: it takes queries at every level, and some servers ignore the patient id
  // of an image-level query under Study Root. Study Root has no PATIENT level.
  const FindModel& model = patientRoot_.accepted ? patientRoot_ : studyRoot_;
  // Both checks come before anything is sent, so QueryLevelUnavailable leaves the association fit
  // for a normal release.
  const std::string level = QueryLevel(identifier);
  if (!patientRoot_.accepted && level == "PATIENT")
    throw QueryLevelUnavailable("The DICOM server " + params_.calledAe +
                                " takes no PATIENT-level query: it accepted Study Root C-FIND alone");
  if (!patientRoot_.accepted && !model.relational && (level == "SERIES" || level == "IMAGE") &&
      identifier.GetValue(MakeTag(0x0020, 0x000D)).empty())
    throw QueryLevelUnavailable("The DICOM server " + params_.calledAe +
                                " takes Study Root C-FIND without relational queries: a " + level +
                                "-level query needs the Study Instance UID");
  // The 16-bit counter wraps to 0 after 65535.
  const std::uint16_t messageId = nextMessageId_++;
  DataSet command;
  command.SetValue(MakeTag(0x0000, 0x0002), model.sopClass, true);
  command.SetValue(MakeTag(0x0000, 0x0100), std::to_string(kCFindRq), true);
  command.SetValue(MakeTag(0x0000, 0x0110), std::to_string(messageId), true);
  // Priority 0 and a data set type of 1 (not kNoDataSet), so the identifier follows as its own
  // message.
  command.SetValue(MakeTag(0x0000, 0x0700), "0", true);
  command.SetValue(MakeTag(0x0000, 0x0800), "1", true);
  SendMessage(model.contextId, EncodeCommand(command), true);
  SendMessage(model.contextId, EncodeImplicitLittleEndian(identifier), false);

  std::vector<DataSet> matches;
  for (;;) {
    // Default Encoding is Implicit VR Little Endian, the only syntax Request accepts for either
    // context.
    const DataSet response = DecodeDataSet(ReadMessage(model.contextId, true), Encoding{});
    if (!response.HasValue(MakeTag(0x0000, 0x0100)) || !response.HasValue(MakeTag(0x0000, 0x0900)))
      throw DicomError("Invalid C-FIND response: command field or status missing");
    const int field = response.GetIntValue(MakeTag(0x0000, 0x0100));
    if (field != kCFindRsp)
      throw DicomError("Unexpected DIMSE command 0x" + Hex4(static_cast<unsigned>(field)) +
                       " in answer to C-FIND");
    // One request is outstanding: an answer to any other is a protocol error.
    const Tag respondedTo = MakeTag(0x0000, 0x0120);
    if (!response.HasValue(respondedTo) || response.GetIntValue(respondedTo) != messageId)
      throw DicomError("C-FIND response to message " + response.GetValue(respondedTo) +
                       ", expected " + std::to_string(messageId));
    const auto status = static_cast<std::uint16_t>(response.GetIntValue(MakeTag(0x0000, 0x0900)));
    // A response without a data set type is taken to carry an identifier.
    const bool hasDataSet = !response.HasValue(MakeTag(0x0000, 0x0800)) ||
                            response.GetIntValue(MakeTag(0x0000, 0x0800)) != kNoDataSet;
    std::string identifierBytes;
    // An identifier that comes with a final status is read as well, so that no PDV of it is left
    // in pending_.
    if (hasDataSet) identifierBytes = ReadMessage(model.contextId, false);
    if (status == kStatusPending || status == kStatusPendingWarning) {
      // The limit raises rather than cutting short: with 100000, the 100001st pending match
      // raises.
      if (matches.size() >= params_.maxMatches)
        throw DicomError("DICOM-servern svarade med fler än " + std::to_string(params_.maxMatches) +
                         " träffar på en fråga");
      matches.push_back(DecodeDataSet(identifierBytes, Encoding{}));
      continue;
    }
    // A cancel status returns the matches gathered so far.
    if (status == kStatusSuccess || status == kStatusCancel || IsWarning(status)) return matches;
    std::string text = "C-FIND failed with status 0x" + Hex4(status);
    const std::string comment = response.GetValue(MakeTag(0x0000, 0x0902));
    if (!comment.empty()) text += ": " + comment;
    throw DicomError(text);
  }
}

// Only an established association is released; a failed or timed-out exchange is swallowed,
// because the connection is closed either way.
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
      // A zero deadline gives the write no time to wait.
      transport_.Write(EncodePdu(AbortPdu{0, 0}), Deadline(Millis(0)));
    } catch (const std::exception&) {
    }
  }
  transport_.Close();
  state_ = AssociationState::Aborted;
}

// Reads the 6-byte PDU header, then the body whose length PduBodyLength takes from it. A length of
// 74 reads up to 80 bytes. Transport time-outs are raised again with text that names the peer and
// the whole wait.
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
      // Never more than the PDU needs, so the next ReadPdu starts at a PDU boundary.
      const size_t want = std::min(sizeof buffer, size - bytes.size());
      size_t got;
      try {
        got = transport_.Read(buffer, want, deadline);
      } catch (const TimeoutError&) {
        throw TimeoutError(silent);
      }
      // A read of 0 bytes means the peer closed the connection.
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
  // An empty message with no peer limit still gets a nonzero chunk; the do-while sends it as one
  // empty PDV marked last.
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

std::string Association::ReadMessage(std::uint8_t contextId, bool command) {
  std::string message;
  for (;;) {
    // PDVs left from an earlier P-DATA are used first; a P-DATA with no PDVs just leads to another
    // read.
    while (pendingNext_ == pending_.size()) {
      Pdu pdu = ReadPdu();
      auto* data = std::get_if<PDataPdu>(&pdu);
      if (!data) Unexpected(pdu, "a C-FIND response");
      pending_ = std::move(data->items);
      pendingNext_ = 0;
    }
    const Pdv& pdv = pending_[pendingNext_++];
    if (pdv.contextId != contextId)
      throw DicomError("Response on presentation context " + std::to_string(pdv.contextId) +
                       ", expected " + std::to_string(contextId));
    if (pdv.command != command)
      throw DicomError(command ? "Expected a command, got a data set" : "Expected a data set, got a command");
    message += pdv.data;
    // The limit is checked as the fragments accumulate, so an endless run of fragments that are
    // not marked last is cut off.
    if (message.size() > kMaxMessageLength) throw DicomError("DIMSE message exceeds the limit");
    if (pdv.last) return message;
  }
}

void Association::Unexpected(const Pdu& pdu, const std::string& waitingFor) {
  std::string text;
  // A peer's A-ABORT is not answered; only its meaning is reported.
  if (const auto* abort = std::get_if<AbortPdu>(&pdu)) {
    text = AbortText(*abort);
  } else {
    text = "Unexpected PDU while waiting for " + waitingFor;
    // Our side of the protocol saw a PDU out of turn: the standard's answer is an A-ABORT.
    try {
      // Source 2 and reason 2: an A-ABORT from the service provider for an unexpected PDU.
      transport_.Write(EncodePdu(AbortPdu{2, 2}), Deadline(Millis(0)));
    } catch (const std::exception&) {
    }
  }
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
  } catch (const QueryLevelUnavailable&) {
    association.Release();  // nothing went wrong on the association
    throw;
  } catch (...) {
    // Any other failure, a time-out included, ends in an A-ABORT before the exception passes on.
    association.Abort();
    throw;
  }
}

}  // namespace dicom
