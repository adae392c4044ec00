/*
 * Encodes and decodes DICOM upper-layer PDUs as big-endian bytes behind a 6-byte header of type,
 * reserved byte and 32-bit body length. The covered kinds are association request, accept and
 * reject, data transfer, release and abort. EncodePdu dispatches on the variant's alternative.
 * DecodePdu checks the header through PduBodyLength, then reads the body with Cursor, which raises
 * DicomError on any read past its slice. Each nested item gets a Cursor over exactly its declared
 * length. AE titles travel as 16 space-padded bytes, and RejectText and AbortText turn reject and
 * abort codes into Swedish messages for the user.
 */
#include "dicom/pdu.h"

#include <cstdio>

namespace dicom {
namespace {

void Put8(Bytes& out, std::uint8_t v) { out.push_back(v); }
// High byte first: 0x1234 is written as 0x12, 0x34.
void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v >> 16));
  Put16(out, static_cast<std::uint16_t>(v));
}
void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void PutZeros(Bytes& out, size_t count) { out.insert(out.end(), count, 0); }

// A sub-item: type, reserved, 16-bit length, content.
void PutItem(Bytes& out, std::uint8_t type, const Bytes& content) {
  // For example, type 0x10 with 21 bytes of content writes 10 00 00 15 followed by the content;
  // content over 65535 bytes raises.
  Put8(out, type);
  Put8(out, 0);
  if (content.size() > 0xFFFF) throw DicomError("PDU item too long");
  Put16(out, static_cast<std::uint16_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}
void PutTextItem(Bytes& out, std::uint8_t type, std::string_view text) {
  PutItem(out, type, Bytes(text.begin(), text.end()));
}

Bytes WithHeader(PduType type, const Bytes& body) {
  Bytes out;
  Put8(out, static_cast<std::uint8_t>(type));
  Put8(out, 0);
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Request and accept share one layout. An accept writes each context's result and leaves out the
// abstract syntax sub-item, using item type 0x21 instead of 0x20; a request writes result 0.
Bytes EncodeAssociate(const AssociatePdu& pdu) {
  Bytes body;
  Put16(body, 1);  // protocol version
  PutZeros(body, 2);
  PutText(body, PaddedAe(pdu.calledAe));
  PutText(body, PaddedAe(pdu.callingAe));
  PutZeros(body, 32);
  PutTextItem(body, 0x10, pdu.applicationContext);
  for (const PresentationContext& pc : pdu.contexts) {
    Bytes item;
    Put8(item, pc.id);
    Put8(item, 0);
    Put8(item, pdu.accept ? pc.result : 0);
    Put8(item, 0);
    if (!pdu.accept) PutTextItem(item, 0x30, pc.abstractSyntax);
    for (const std::string& ts : pc.transferSyntaxes) PutTextItem(item, 0x40, ts);
    PutItem(body, pdu.accept ? 0x21 : 0x20, item);
  }
  Bytes user;
  Bytes maxLength;
  Put32(maxLength, pdu.user.maxPduLength);
  PutItem(user, 0x51, maxLength);
  PutTextItem(user, 0x52, pdu.user.implementationClassUid);
  if (!pdu.user.implementationVersionName.empty())
    PutTextItem(user, 0x55, pdu.user.implementationVersionName);
  for (const ExtendedNegotiation& extended : pdu.user.extended) {
    Bytes item;
    // The UID carries its own 16-bit length, while the info has none and runs to the end of the
    // item.
    Put16(item, static_cast<std::uint16_t>(extended.sopClassUid.size()));
    PutText(item, extended.sopClassUid);
    PutText(item, extended.info);
    PutItem(user, 0x56, item);
  }
  PutItem(body, 0x50, user);
  return WithHeader(pdu.accept ? PduType::AssociateAc : PduType::AssociateRq, body);
}

// Only views the bytes, so whatever they live in must outlast the cursor and every view Take
// returns.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  size_t Left() const { return bytes_.size() - pos_; }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint16_t U16() {
    auto t = Take(2);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(t[0]) << 8 | static_cast<std::uint8_t>(t[1]));
  }
  std::uint32_t U32() {
    // Read into its own statement so the high half is taken first; the two operands of | are
    // unsequenced.
    const std::uint32_t high = U16();
    return high << 16 | U16();
  }
  std::string_view Take(size_t count) {
    // Every read passes through this one bounds check.
    if (count > Left()) throw DicomError("Invalid PDU: item runs past the end of its PDU");
    auto part = bytes_.substr(pos_, count);
    pos_ += count;
    return part;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Drops leading blanks and trailing blanks or NULs, so "abc \0" becomes "abc" and a NUL-padded UID
// loses its padding.
std::string Unpadded(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(begin, end - begin));
}

AssociatePdu DecodeAssociate(Cursor& c, bool accept) {
  AssociatePdu pdu;
  pdu.accept = accept;
  c.U16();  // protocol version
  c.Take(2);
  pdu.calledAe = Unpadded(c.Take(16));
  pdu.callingAe = Unpadded(c.Take(16));
  c.Take(32);
  pdu.applicationContext.clear();
  while (!c.AtEnd()) {
    const std::uint8_t type = c.U8();
    c.U8();
    // Each item gets its own cursor, so a sub-item that overruns its item raises even when the PDU
    // has bytes left.
    Cursor item(c.Take(c.U16()));
    switch (type) {
      case 0x10:
        pdu.applicationContext = Unpadded(item.Take(item.Left()));
        break;
      case 0x20:
      case 0x21: {
        PresentationContext pc;
        pc.id = item.U8();
        item.U8();
        pc.result = item.U8();
        item.U8();
        while (!item.AtEnd()) {
          const std::uint8_t subType = item.U8();
          item.U8();
          const std::string text = Unpadded(item.Take(item.U16()));
          if (subType == 0x30) pc.abstractSyntax = text;
          else if (subType == 0x40) pc.transferSyntaxes.push_back(text);
        }
        pdu.contexts.push_back(std::move(pc));
        break;
      }
      case 0x50:
        while (!item.AtEnd()) {
          const std::uint8_t subType = item.U8();
          item.U8();
          Cursor sub(item.Take(item.U16()));
          // A 0x51 item shorter than four bytes raises through the cursor.
          if (subType == 0x51) pdu.user.maxPduLength = sub.U32();
          else if (subType == 0x52) pdu.user.implementationClassUid = Unpadded(sub.Take(sub.Left()));
          else if (subType == 0x55) pdu.user.implementationVersionName = Unpadded(sub.Take(sub.Left()));
          else if (subType == 0x56) {
            ExtendedNegotiation extended;
            extended.sopClassUid = Unpadded(sub.Take(sub.U16()));
            // The info is kept raw, without unpadding, because it is binary.
            extended.info = std::string(sub.Take(sub.Left()));
            pdu.user.extended.push_back(std::move(extended));
          }
        }
        break;
      // Unknown items were already consumed by their length, so skipping them keeps the reading
      // aligned.
      default:  // items we do not use
        break;
    }
  }
  return pdu;
}

// Blanks around an AE title do not count.
std::string WithoutOuterBlanks(const std::string& ae) {
  const size_t begin = ae.find_first_not_of(' ');
  // A title of blanks only, or an empty one, gives empty text.
  if (begin == std::string::npos) return {};
  return ae.substr(begin, ae.find_last_not_of(' ') + 1 - begin);
}

}  // namespace

// For example, "  PACS " becomes "PACS" followed by 12 blanks; a title longer than 16 is cut to
// 16.
std::string PaddedAe(const std::string& ae) {
  std::string padded = WithoutOuterBlanks(ae).substr(0, 16);
  padded.resize(16, ' ');
  return padded;
}

// Returns empty text when the title is usable. The trimmed title is checked, but the message
// quotes the title as given. Inner blanks are allowed; bytes outside 0x20 to 0x7E are refused
// whether char is signed or not.
std::string AeTitleProblem(const std::string& ae, const std::string& role) {
  const std::string title = WithoutOuterBlanks(ae);
  const std::string quoted = "Den " + role + " AE-titeln \"" + ae + "\" ";
  if (title.empty()) return quoted + "är tom";
  if (title.size() > 16) return quoted + "är längre än 16 tecken";
  for (const char c : title)
    if (c < 0x20 || c > 0x7E || c == '\\')
      return quoted + "innehåller tecken som en AE-titel inte får ha (å, ä, ö, \\ och styrtecken)";
  return {};
}

Bytes EncodePdu(const Pdu& pdu) {
  if (const auto* p = std::get_if<AssociatePdu>(&pdu)) return EncodeAssociate(*p);
  Bytes body;
  if (const auto* p = std::get_if<AssociateRjPdu>(&pdu)) {
    Put8(body, 0);
    Put8(body, p->result);
    Put8(body, p->source);
    Put8(body, p->reason);
    return WithHeader(PduType::AssociateRj, body);
  }
  if (const auto* p = std::get_if<PDataPdu>(&pdu)) {
    for (const Pdv& pdv : p->items) {
      // The length counts the context id and flag byte, hence + 2.
      Put32(body, static_cast<std::uint32_t>(pdv.data.size() + 2));
      Put8(body, pdv.contextId);
      // Bit 0 marks a command and bit 1 the last fragment, so the last command fragment writes 3.
      Put8(body, static_cast<std::uint8_t>((pdv.command ? 1 : 0) | (pdv.last ? 2 : 0)));
      PutText(body, pdv.data);
    }
    return WithHeader(PduType::PDataTf, body);
  }
  if (const auto* p = std::get_if<ReleasePdu>(&pdu)) {
    PutZeros(body, 4);
    return WithHeader(p->reply ? PduType::ReleaseRp : PduType::ReleaseRq, body);
  }
  // Every other alternative is written as an abort.
  const auto& abort = std::get<AbortPdu>(pdu);
  PutZeros(body, 2);
  Put8(body, abort.source);
  Put8(body, abort.reason);
  return WithHeader(PduType::Abort, body);
}

std::uint32_t PduBodyLength(std::string_view header) {
  Cursor c(header);
  const std::uint8_t type = c.U8();
  // Only types 1 to 7 pass; for example, 0x09 raises "Invalid PDU type 0x09".
  if (type < 0x01 || type > 0x07) throw DicomError("Invalid PDU type 0x" + [&] {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", type);
      return std::string(hex);
    }());
  c.U8();
  const std::uint32_t length = c.U32();
  if (length > kMaxAcceptedPduLength)
    throw DicomError("PDU length " + std::to_string(length) + " exceeds the " +
                     std::to_string(kOurMaxPduLength) + " bytes we accept");
  return length;
}

Pdu DecodePdu(std::string_view bytes) {
  if (bytes.size() < 6) throw DicomError("Invalid PDU: shorter than its header");
  const std::uint32_t length = PduBodyLength(bytes.substr(0, 6));
  // The bytes must be exactly one PDU, with no trailing data.
  if (length != bytes.size() - 6) throw DicomError("Invalid PDU: length does not match");
  const auto type = static_cast<PduType>(bytes[0]);
  Cursor c(bytes.substr(6));
  switch (type) {
    case PduType::AssociateRq:
    case PduType::AssociateAc:
      return DecodeAssociate(c, type == PduType::AssociateAc);
    case PduType::AssociateRj: {
      c.U8();
      AssociateRjPdu rj;
      rj.result = c.U8();
      rj.source = c.U8();
      rj.reason = c.U8();
      return rj;
    }
    case PduType::PDataTf: {
      PDataPdu p;
      while (!c.AtEnd()) {
        const std::uint32_t itemLength = c.U32();
        // At least the context id and flag byte must be present.
        if (itemLength < 2) throw DicomError("Invalid PDU: presentation data value too short");
        Cursor item(c.Take(itemLength));
        Pdv pdv;
        pdv.contextId = item.U8();
        const std::uint8_t header = item.U8();
        pdv.command = header & 1;
        pdv.last = header & 2;
        pdv.data = std::string(item.Take(item.Left()));
        p.items.push_back(std::move(pdv));
      }
      return p;
    }
    case PduType::ReleaseRq:
    case PduType::ReleaseRp:
      c.Take(4);
      return ReleasePdu{type == PduType::ReleaseRp};
    case PduType::Abort: {
      c.Take(2);
      AbortPdu abort;
      abort.source = c.U8();
      abort.reason = c.U8();
      return abort;
    }
  }
  throw DicomError("Invalid PDU type");
}

// Result 2 reads as temporary and any other result as permanent. For example, result 1, source 1,
// reason 7 gives a permanent rejection of the called AE title, followed by the three codes.
std::string RejectText(const AssociateRjPdu& rj) {
  const char* why = "Okänt skäl";
  if (rj.source == 1) {  // the server application
    switch (rj.reason) {
      case 1: why = "Inget skäl angivet"; break;
      case 2: why = "Servern stöder inte DICOM-applikationskontexten"; break;
      case 3: why = "Servern känner inte igen den anropande AE-titeln"; break;
      case 7: why = "Servern känner inte igen den anropade AE-titeln"; break;
    }
  } else if (rj.source == 2) {  // the server's association layer
    if (rj.reason == 1) why = "Inget skäl angivet";
    if (rj.reason == 2) why = "Servern stöder inte protokollversionen";
  } else if (rj.source == 3) {  // the server's presentation layer
    if (rj.reason == 1) why = "Servern är tillfälligt överbelastad";
    if (rj.reason == 2) why = "Servern tar inte emot fler anslutningar just nu";
  }
  const char* lasting = rj.result == 2 ? "tillfälligt" : "permanent";
  return std::string("DICOM-servern avvisade anslutningen (") + lasting + "): " + why + " (result " +
         std::to_string(rj.result) + ", source " + std::to_string(rj.source) + ", reason " +
         std::to_string(rj.reason) + ")";
}

// Only source 2 gets a reason text; other sources show only their codes.
std::string AbortText(const AbortPdu& abort) {
  const char* why = "";
  if (abort.source == 2) {  // the server's association layer, for a fault it saw
    switch (abort.reason) {
      case 0: why = ": Inget skäl angivet"; break;
      case 1: why = ": Okänd PDU"; break;
      case 2: why = ": Oväntad PDU"; break;
      case 4: why = ": Okänd PDU-parameter"; break;
      case 5: why = ": Oväntad PDU-parameter"; break;
      case 6: why = ": Ogiltigt värde i en PDU-parameter"; break;
      default: why = ": Okänt skäl"; break;
    }
  }
  return std::string("DICOM-servern avbröt anslutningen") + why + " (source " +
         std::to_string(abort.source) + ", reason " + std::to_string(abort.reason) + ")";
}

}  // namespace dicom
