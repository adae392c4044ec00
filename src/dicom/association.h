#pragma once
// The requesting side of an association and the C-FIND service over it: Patient Root and Study
// Root FIND offered with Implicit VR Little Endian and relational queries, one data set per match.
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/data_set.h"
#include "dicom/pdu.h"
#include "dicom/transport.h"

namespace dicom {

inline constexpr char kPatientRootFind[] = "1.2.840.10008.5.1.4.1.2.1.1";
inline constexpr char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
// Our implementation class UID (a UUID-derived UID, so it needs no registered root) and version.
inline constexpr char kImplementationClassUid[] = "2.25.186451837210379261604327911049120557621";
inline constexpr char kImplementationVersion[] = "FLOATER_4102";
// More pending answers to one C-FIND end it with an error: a count cut short would be wrong.
inline constexpr size_t kMaxFindMatches = 100000;

inline constexpr std::uint16_t kStatusSuccess = 0x0000;
inline constexpr std::uint16_t kStatusCancel = 0xFE00;
inline constexpr std::uint16_t kStatusPending = 0xFF00;
inline constexpr std::uint16_t kStatusPendingWarning = 0xFF01;

// A query that the accepted information models cannot answer soundly: a PATIENT-level query when
// the server accepted Study Root alone, or, under Study Root without relational queries, a
// query below STUDY level without the Study Instance UID (such servers drop the Patient ID there
// and answer for every patient). Nothing was sent for it.
class QueryLevelUnavailable : public DicomError {
 public:
  using DicomError::DicomError;
};

struct AssociationParams {
  std::string callingAe;
  std::string calledAe;
  std::string host;
  int port = 104;
  // Every wait of the association ends by it: connect, each answer, each write, the release.
  Deadline deadline;
  // More pending answers to one C-FIND end it with an error.
  size_t maxMatches = kMaxFindMatches;
};

enum class AssociationState { Idle, Requested, Established, Released, Aborted };

class Association {
 public:
  Association(Transport& transport, AssociationParams params);
  ~Association();
  Association(const Association&) = delete;
  Association& operator=(const Association&) = delete;

  // Checks both AE titles, connects and negotiates; raises on an unusable AE title (nothing
  // sent), rejection, abort, time-out or a malformed answer.
  void Request();
  // One C-FIND under Patient Root when the server accepted it, else Study Root (a query it
  // cannot answer soundly raises QueryLevelUnavailable). Every pending response's identifier,
  // in the order they came; a final success, cancel or warning status ends it, any other raises.
  std::vector<DataSet> Find(const DataSet& identifier);
  // A-RELEASE; the connection is closed afterwards whatever the peer answers.
  void Release();
  // A-ABORT (when established; sent only when it can go at once) and close; never raises.
  void Abort();

  AssociationState State() const { return state_; }
  std::uint32_t PeerMaxPduLength() const { return peerMaxPdu_; }
  // Whether the server accepted the FIND class with relational queries, as its extended
  // negotiation answered (no answer: hierarchical only).
  bool Relational(const std::string& sopClass) const;

 private:
  Pdu ReadPdu();
  void Send(const Pdu& pdu);
  void SendMessage(std::uint8_t contextId, const Bytes& data, bool command);
  // The next whole command or data set of the context; raises on anything else.
  std::string ReadMessage(std::uint8_t contextId, bool command);
  // Raises with the PDU's meaning; anything but an A-ABORT is answered by one.
  [[noreturn]] void Unexpected(const Pdu& pdu, const std::string& waitingFor);

  struct FindModel {
    std::uint8_t contextId = 0;
    std::string sopClass;
    bool accepted = false;
    bool relational = false;
  };
  const FindModel* ModelOf(const std::string& sopClass) const;

  Transport& transport_;
  AssociationParams params_;
  AssociationState state_ = AssociationState::Idle;
  FindModel patientRoot_, studyRoot_;
  std::uint32_t peerMaxPdu_ = 0;
  std::uint16_t nextMessageId_ = 1;
  std::vector<Pdv> pending_;  // PDVs of the last P-DATA read
  size_t pendingNext_ = 0;    // the first of them not yet taken
};

// A whole C-FIND: associate, find, release; aborts on any error and raises it (a conversation
// given up while waiting included: its WorkAbandoned passes unchanged).
std::vector<DataSet> FindOverAssociation(Transport& transport, const AssociationParams& params,
                                         const DataSet& identifier);

}  // namespace dicom
