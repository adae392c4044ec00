#pragma once
// The upper-layer PDUs of DICOM networking, each with its encoding and decoding. A decoded PDU
// is checked against its declared lengths; malformed input raises DicomError.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dicom/codec.h"

namespace dicom {

enum class PduType : std::uint8_t {
  AssociateRq = 0x01,
  AssociateAc = 0x02,
  AssociateRj = 0x03,
  PDataTf = 0x04,
  ReleaseRq = 0x05,
  ReleaseRp = 0x06,
  Abort = 0x07,
};

inline constexpr char kApplicationContext[] = "1.2.840.10008.3.1.1.1";
// The largest PDU we accept, as announced to the peer.
inline constexpr std::uint32_t kOurMaxPduLength = 65536;
// Longer PDUs are refused: the announced length, plus one PDU and one PDV header for peers that
// count only the data they carry.
inline constexpr std::uint32_t kMaxAcceptedPduLength = kOurMaxPduLength + 12;

struct PresentationContext {
  std::uint8_t id = 0;
  // In a request: the abstract syntax and the transfer syntaxes offered. In an accept: the result
  // (0 = acceptance) and the one transfer syntax chosen.
  std::string abstractSyntax;
  std::vector<std::string> transferSyntaxes;
  std::uint8_t result = 0;
};

// SCP/SCU extended negotiation (sub-item 0x56): for a FIND class, the first byte of `info` is
// 1 when relational queries are asked for (in a request) or supported (in an accept).
struct ExtendedNegotiation {
  std::string sopClassUid;
  std::string info;
};

struct UserInformation {
  std::uint32_t maxPduLength = 0;  // 0 = no limit
  std::string implementationClassUid;
  std::string implementationVersionName;
  std::vector<ExtendedNegotiation> extended;
};

// A-ASSOCIATE-RQ and A-ASSOCIATE-AC share one layout.
struct AssociatePdu {
  bool accept = false;
  std::string calledAe;
  std::string callingAe;
  std::string applicationContext = kApplicationContext;
  std::vector<PresentationContext> contexts;
  UserInformation user;
};

struct AssociateRjPdu {
  std::uint8_t result = 0, source = 0, reason = 0;
};

struct Pdv {
  std::uint8_t contextId = 0;
  bool command = false;
  bool last = false;
  std::string data;
};

struct PDataPdu {
  std::vector<Pdv> items;
};

struct ReleasePdu {
  bool reply = false;
};

struct AbortPdu {
  std::uint8_t source = 0, reason = 0;
};

using Pdu = std::variant<AssociatePdu, AssociateRjPdu, PDataPdu, ReleasePdu, AbortPdu>;

Bytes EncodePdu(const Pdu& pdu);
// `bytes` is one whole PDU, header included.
Pdu DecodePdu(std::string_view bytes);

// The PDU's total length from its 6-byte header; raises for an unknown type or an oversized
// length.
std::uint32_t PduBodyLength(std::string_view header);

// An AE title as sent: at most 16 characters, padded with blanks.
std::string PaddedAe(const std::string& ae);
// Why an AE title cannot be sent (1 to 16 printable ASCII characters without "\", not all
// blanks; outer blanks do not count), in words for the user ("Den anropande AE-titeln ... är
// tom", with `role` "anropande"); empty when it can.
std::string AeTitleProblem(const std::string& ae, const std::string& role);

// The text of an A-ASSOCIATE-RJ and an A-ABORT for the user, the reason in words and the numbers
// for whoever looks after the server.
std::string RejectText(const AssociateRjPdu& rj);
std::string AbortText(const AbortPdu& abort);

}  // namespace dicom
