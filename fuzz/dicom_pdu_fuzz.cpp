// What a DICOM server answers is outside input: any bytes, as its answer to the association
// request (acceptance with its extended negotiation, rejection, abort) or after an acceptance,
// must end the C-FIND with matches or a DicomError, never a crash or an endless wait.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "dicom/association.h"
#include "dicom/pdu.h"

namespace {

// Answers the association request with the fuzz bytes when they begin as an answer to it does,
// else accepts and hands them over after; in pieces, then reports a time-out.
class ScriptedTransport : public dicom::Transport {
 public:
  explicit ScriptedTransport(std::string answer) : answer_(std::move(answer)) {}
  void Connect(const std::string&, int, const dicom::Deadline&) override {}
  void Write(const dicom::Bytes& bytes, const dicom::Deadline&) override {
    if (bytes.empty() || bytes[0] != 0x01) return;
    const char first = answer_.empty() ? 0 : answer_[0];
    if (first == 0x02 || first == 0x03 || first == 0x07) {
      pending_ = answer_;
      return;
    }
    dicom::AssociatePdu ac;
    ac.accept = true;
    // Study Root alone, relational: every way a query goes out or is held back.
    ac.contexts = {{1, "", {dicom::kImplicitLittleEndian}, 3}, {3, "", {dicom::kImplicitLittleEndian}, 0}};
    ac.user.maxPduLength = 64;
    ac.user.extended = {{dicom::kStudyRootFind, std::string(1, '\x01')}};
    const dicom::Bytes encoded = dicom::EncodePdu(ac);
    pending_ = std::string(encoded.begin(), encoded.end()) + answer_;
  }
  size_t Read(std::uint8_t* buffer, size_t max, const dicom::Deadline& deadline) override {
    if (pending_.empty()) throw dicom::DicomError(dicom::TimeoutText("silent", deadline.Total()));
    const size_t count = std::min({max, pending_.size(), size_t{97}});
    std::copy(pending_.begin(), pending_.begin() + static_cast<long>(count), buffer);
    pending_.erase(0, count);
    return count;
  }
  void Close() override {}

 private:
  std::string answer_;
  std::string pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const dicom::Pdu pdu = dicom::DecodePdu(bytes);
    dicom::EncodePdu(pdu);
    if (const auto* rj = std::get_if<dicom::AssociateRjPdu>(&pdu)) dicom::RejectText(*rj);
    if (const auto* abort = std::get_if<dicom::AbortPdu>(&pdu)) dicom::AbortText(*abort);
  } catch (const dicom::DicomError&) {
  }
  ScriptedTransport transport(bytes);
  dicom::DataSet query;
  query.SetValue(0x00080052, size % 2 ? "PATIENT" : "IMAGE", true);
  try {
    dicom::FindOverAssociation(
        transport, {"FLOATER", "PACS", "127.0.0.1", 104, dicom::Deadline(dicom::Millis(10000))}, query);
  } catch (const dicom::DicomError&) {
  }
  return 0;
}
