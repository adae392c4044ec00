// The association and C-FIND side of the strict server, free of sockets.
#include <algorithm>
#include <map>

#include "dbtools/text.h"
#include "dicom/association.h"
#include "dicom/codec.h"
#include "strict_server.h"

namespace strictdicom {
namespace {

using dicom::DataSet;
using dicom::MakeTag;
using dicom::Pdu;
using dicom::Tag;

// The values run from top to bottom and index kUniqueKeys, so Match compares levels numerically;
// kNoLevel, being -1, is lower than every level.
enum Level { kPatient = 0, kStudy = 1, kSeries = 2, kImage = 3, kNoLevel = -1 };

constexpr Tag kQueryLevel = MakeTag(0x0008, 0x0052);
constexpr Tag kPatientCount = MakeTag(0x0020, 0x1204);
constexpr std::uint16_t kIdentifierDoesNotMatchClass = 0xA900;
constexpr std::uint16_t kUnableToProcess = 0xC000;

// Each level's unique key.
constexpr Tag kUniqueKeys[] = {MakeTag(0x0010, 0x0020), MakeTag(0x0020, 0x000D),
                               MakeTag(0x0020, 0x000E), MakeTag(0x0008, 0x0018)};

// Only exact, case-sensitive names count; an empty or other value gives kNoLevel, which Match
// rejects.
Level LevelOfName(const std::string& name) {
  if (name == "PATIENT") return kPatient;
  if (name == "STUDY") return kStudy;
  if (name == "SERIES") return kSeries;
  if (name == "IMAGE") return kImage;
  return kNoLevel;
}

// The level an attribute belongs to; kNoLevel for one this server does not know.
Level LevelOfTag(Tag tag) {
  // Tags not listed here never narrow a match and, when asked for, come back empty in each match.
  static const std::map<Tag, Level> levels = {
      {0x00100010, kPatient}, {0x00100020, kPatient}, {0x00100030, kPatient},
      {0x00100040, kPatient}, {0x00201204, kPatient}, {0x0020000D, kStudy},
      {0x00080020, kStudy},   {0x00080030, kStudy},   {0x00080050, kStudy},
      {0x00081030, kStudy},   {0x00200010, kStudy},   {0x0020000E, kSeries},
      {0x00080060, kSeries},  {0x00080021, kSeries},  {0x00080031, kSeries},
      {0x00200011, kSeries},  {0x0008103E, kSeries},  {0x00080018, kImage},
      {0x00080016, kImage},   {0x00200013, kImage},   {0x00181020, kImage},
  };
  const auto found = levels.find(tag);
  return found == levels.end() ? kNoLevel : found->second;
}

// One PDV, marked last, carries the whole encoded set; command chooses whether it is a command or
// a data set fragment.
dicom::Pdu Message(std::uint8_t contextId, const DataSet& set, bool command) {
  const dicom::Bytes bytes = dicom::EncodeImplicitLittleEndian(set);
  return dicom::PDataPdu{{dicom::Pdv{contextId, command, true, std::string(bytes.begin(), bytes.end())}}};
}

// Every value, numbers included, is stored as a decimal string: a status of 0xFF00 is written as
// "65280".
DataSet Response(const std::string& sopClass, int messageId, std::uint16_t status, bool withDataSet) {
  DataSet command;
  command.SetValue(MakeTag(0x0000, 0x0002), sopClass, true);
  command.SetValue(MakeTag(0x0000, 0x0100), std::to_string(0x8020), true);
  command.SetValue(MakeTag(0x0000, 0x0120), std::to_string(messageId), true);
  command.SetValue(MakeTag(0x0000, 0x0800), withDataSet ? "0" : std::to_string(0x0101), true);
  command.SetValue(MakeTag(0x0000, 0x0900), std::to_string(status), true);
  return command;
}

}  // namespace

// Each row describes one series and expands into one object per instance, with study, series and
// instance UIDs built from the row.
std::vector<DataSet> SampleObjects() {
  struct Row {
    const char* patient;
    const char* name;
    const char* study;
    const char* studyDate;
    const char* series;
    const char* modality;
    const char* sopClass;
    int instances;
    const char* software;
  };
  const Row rows[] = {
      {"19121212-1212", "Tolvansson^Tolvan", "1", "20240301", "1", "CT", "1.2.840.10008.5.1.4.1.1.2", 3, "VORAZE version: 4.2.1"},
      {"19121212-1212", "Tolvansson^Tolvan", "1", "20240301", "2", "SR", "1.2.840.10008.5.1.4.1.1.88.11", 1, "VORAZE version: 4.2.1"},
      {"19121212-1212", "Tolvansson^Tolvan", "2", "20250115", "1", "IO", "1.2.840.10008.5.1.4.1.1.7", 1, "VORAZE version: 4.2.1"},
      {"192003033038", "Upplåstsson^Öppen", "1", "20230910", "1", "IO", "1.2.840.10008.5.1.4.1.1.1.3", 2, "XraySuite 7.1"},
      {"192003033038", "Upplåstsson^Öppen", "1", "20230910", "2", "PR", "1.2.840.10008.5.1.4.1.1.11.1", 1, "XraySuite 7.1"},
      {"192003033038", "Upplåstsson^Öppen", "2", "20240420", "1", "PX", "1.2.840.10008.5.1.4.1.1.7", 1, "XraySuite 7.1"},
  };
  std::vector<DataSet> objects;
  for (const Row& row : rows) {
    // The fifth character of the patient ID picks the patient number: for the row with '0' there,
    // study "1" and series "2" give series UID 2.25.900.2.1.2 and instance 2.25.900.2.1.2.1.
    const std::string patientNumber = row.patient[4] == '0' ? "2" : "1";
    const std::string study = "2.25.900." + patientNumber + "." + row.study;
    const std::string series = study + "." + row.series;
    for (int i = 1; i <= row.instances; ++i) {
      DataSet object;
      object.SetValue(0x00100020, row.patient, true);
      object.SetValue(0x00100010, row.name, true);
      object.SetValue(0x0020000D, study, true);
      object.SetValue(0x00080020, row.studyDate, true);
      object.SetValue(0x0020000E, series, true);
      object.SetValue(0x00200011, row.series, true);
      object.SetValue(0x00080060, row.modality, true);
      object.SetValue(0x00080018, series + "." + std::to_string(i), true);
      object.SetValue(0x00080016, row.sopClass, true);
      object.SetValue(0x00200013, std::to_string(i), true);
      object.SetValue(0x00181020, row.software, true);
      objects.push_back(std::move(object));
    }
  }
  return objects;
}

// An associate request is answered only if it is not an accept, data only after contexts were
// negotiated, and a release request with a release reply; any other PDU, such as data before an
// association, ends the exchange, silently for an abort and with an abort otherwise.
std::vector<Pdu> FindService::Answer(const Pdu& pdu, bool& finished) {
  finished = false;
  if (const auto* rq = std::get_if<dicom::AssociatePdu>(&pdu); rq && !rq->accept)
    return Associate(*rq, finished);
  if (const auto* data = std::get_if<dicom::PDataPdu>(&pdu); data && !contexts_.empty())
    return Data(*data);
  if (const auto* release = std::get_if<dicom::ReleasePdu>(&pdu); release && !release->reply) {
    finished = true;
    return {dicom::ReleasePdu{true}};
  }
  finished = true;
  if (std::holds_alternative<dicom::AbortPdu>(pdu)) return {};
  return {dicom::AbortPdu{2, 2}};  // out of turn
}

std::vector<Pdu> FindService::Associate(const dicom::AssociatePdu& rq, bool& finished) {
  // A request for another called AE title is rejected and the exchange ends.
  if (rq.calledAe != config_.aeTitle) {
    finished = true;
    return {dicom::AssociateRjPdu{1, 1, 7}};
  }
  dicom::AssociatePdu ac;
  ac.accept = true;
  ac.calledAe = rq.calledAe;
  ac.callingAe = rq.callingAe;
  ac.user = {16384, dicom::kImplementationClassUid, "STRICTQR", {}};
  // Contexts from an earlier association on this service are dropped.
  contexts_.clear();
  for (const dicom::PresentationContext& offered : rq.contexts) {
    const bool known = (offered.abstractSyntax == dicom::kPatientRootFind && config_.patientRoot) ||
                       (offered.abstractSyntax == dicom::kStudyRootFind && config_.studyRoot);
    const bool implicit = std::count(offered.transferSyntaxes.begin(), offered.transferSyntaxes.end(),
                                     dicom::kImplicitLittleEndian) > 0;
    // 3: abstract syntax not supported; 4: none of the transfer syntaxes.
    const std::uint8_t result = !known ? 3 : !implicit ? 4 : 0;
    // Every offered context gets a result entry, accepted or not, always naming Implicit VR Little
    // Endian.
    ac.contexts.push_back({offered.id, "", {dicom::kImplicitLittleEndian}, result});
    if (result != 0) continue;
    Context context{offered.id, offered.abstractSyntax, false};
    // Relational queries need the configuration to allow them and the request's extended
    // negotiation for this SOP class to begin with the byte 1.
    for (const dicom::ExtendedNegotiation& asked : rq.user.extended)
      if (config_.relational && asked.sopClassUid == context.sopClass && !asked.info.empty() &&
          asked.info[0] == 1)
        context.relational = true;
    // The reply carries one extended-negotiation item per SOP class, even when several contexts
    // share it.
    if (context.relational &&
        std::none_of(ac.user.extended.begin(), ac.user.extended.end(),
                     [&](const auto& e) { return e.sopClassUid == context.sopClass; }))
      ac.user.extended.push_back({context.sopClass, std::string(1, '\x01')});
    contexts_.push_back(context);
  }
  // With no accepted context the association is rejected and the exchange ends.
  if (contexts_.empty()) {
    finished = true;
    return {dicom::AssociateRjPdu{1, 1, 1}};
  }
  return {ac};
}

std::vector<Pdu> FindService::Data(const dicom::PDataPdu& data) {
  std::vector<Pdu> out;
  for (const dicom::Pdv& pdv : data.items) {
    const auto context = std::find_if(contexts_.begin(), contexts_.end(),
                                      [&](const Context& c) { return c.id == pdv.contextId; });
    if (context == contexts_.end()) return {dicom::AbortPdu{2, 6}};
    (pdv.command ? command_ : identifier_) += pdv.data;
    // Fragments accumulate across PDVs and PDUs until their last one; a finished command only sets
    // haveCommand_, while a finished identifier runs the query on that PDV's context.
    if (!pdv.last) continue;
    if (pdv.command) {
      haveCommand_ = true;
      continue;
    }
    // An identifier that finishes before any command aborts the association.
    if (!haveCommand_) return {dicom::AbortPdu{2, 6}};
    const DataSet command = dicom::DecodeDataSet(command_, dicom::Encoding{});
    const DataSet identifier = dicom::DecodeDataSet(identifier_, dicom::Encoding{});
    // Buffers and flag are cleared so the next request starts empty.
    command_.clear();
    identifier_.clear();
    haveCommand_ = false;
    for (Pdu& pdu : Find(*context, command, identifier)) out.push_back(std::move(pdu));
  }
  return out;
}

std::vector<Pdu> FindService::Find(const Context& context, const DataSet& command,
                                   const DataSet& identifier) {
  // Only a command field of 0x0020 whose SOP class equals the context's is answered; anything else
  // aborts.
  if (command.GetValue(MakeTag(0x0000, 0x0100)) != std::to_string(0x0020) ||
      command.GetValue(MakeTag(0x0000, 0x0002)) != context.sopClass)
    return {dicom::AbortPdu{2, 6}};
  const int messageId = command.GetIntValue(MakeTag(0x0000, 0x0110));
  std::vector<DataSet> matches;
  std::string reason;
  const std::uint16_t failure = Match(context, identifier, matches, reason);
  std::vector<Pdu> out;
  // Each match goes out as a 0xFF00 response followed by the match itself, so three matches plus
  // the final response make seven PDUs.
  for (const DataSet& match : matches) {
    out.push_back(Message(context.id, Response(context.sopClass, messageId, 0xFF00, true), true));
    out.push_back(Message(context.id, match, false));
  }
  // A failure status from Match takes the place of the configured final status, and only a failure
  // carries the reason.
  DataSet final = Response(context.sopClass, messageId, failure ? failure : config_.finalStatus, false);
  if (failure) final.SetValue(MakeTag(0x0000, 0x0902), reason, true);
  out.push_back(Message(context.id, final, true));
  return out;
}

std::uint16_t FindService::Match(const Context& context, const DataSet& identifier,
                                 std::vector<DataSet>& matches, std::string& reason) const {
  const Level level = LevelOfName(identifier.GetValue(kQueryLevel));
  const Level top = context.sopClass == dicom::kPatientRootFind ? kPatient : kStudy;
  // kNoLevel is rejected here, as is a level above the model's top: PATIENT under Study Root gives
  // 0 < 1.
  if (level == kNoLevel || level < top) {
    reason = "Query level " + identifier.GetValue(kQueryLevel) + " is not in this information model";
    return kIdentifierDoesNotMatchClass;
  }
  // Hierarchical: one value of each unique key above the level. Relational: any keys.
  if (!context.relational) {
    // For a SERIES query under Study Root this loop covers only kStudy, so exactly one Study
    // Instance UID without a wildcard or backslash is required.
    for (int above = top; above < level; ++above) {
      const std::string value = identifier.GetValue(kUniqueKeys[above]);
      if (value.empty() || value.find_first_of("\\*?") != std::string::npos) {
        reason = "Hierarchical query without a single " + dicom::TagText(kUniqueKeys[above]) +
                 " (relational queries were not negotiated)";
        return kIdentifierDoesNotMatchClass;
      }
    }
  }
  std::vector<std::string> seen;
  for (const DataSet& object : config_.objects) {
    bool matching = true;
    for (const auto& [tag, key] : identifier.Elements()) {
      const Level keyLevel = LevelOfTag(tag);
      // Empty keys, unknown tags, keys below the query level and the patient count never narrow
      // the match.
      if (key.value.empty() || keyLevel == kNoLevel || keyLevel > level || tag == kPatientCount) continue;
      // A wildcard in a UI key fails the whole query and drops the matches found so far.
      if (key.vr == "UI" && key.value.find_first_of("*?") != std::string::npos) {
        reason = "Wildcards in " + dicom::TagText(tag);
        matches.clear();
        return kUnableToProcess;
      }
      // Other keys match exactly against any of their backslash-separated values; a "*" or "?"
      // there is compared as it stands.
      const std::vector<std::string> wanted = dbtools::SplitText(key.value, "\\");
      if (std::find(wanted.begin(), wanted.end(), object.GetValue(tag)) == wanted.end()) matching = false;
    }
    if (!matching) continue;
    // Objects collapse by the level's unique key: a STUDY query over the three CT instances and
    // the SR instance of one study yields a single match.
    const std::string unique = object.GetValue(kUniqueKeys[level]);
    const auto known = std::find(seen.begin(), seen.end(), unique);
    if (known != seen.end()) continue;
    seen.push_back(unique);
    DataSet match;
    match.SetValue(kQueryLevel, identifier.GetValue(kQueryLevel), true);
    for (const auto& [tag, key] : identifier.Elements()) {
      if (tag == kQueryLevel) continue;
      const Level keyLevel = LevelOfTag(tag);
      // kNoLevel passes this test, so an unknown tag that was asked for is returned empty further
      // down.
      if (keyLevel > level) continue;  // below the level: left out, as strict servers do
      if (tag == kPatientCount) {
        if (!config_.patientCounts) continue;
        // The count is of sample objects carrying that patient ID: at PATIENT level the first
        // sample patient gives 3 + 1 + 1 = 5.
        const auto count = std::count_if(config_.objects.begin(), config_.objects.end(), [&](const DataSet& o) {
          return o.GetValue(kUniqueKeys[kPatient]) == unique;
        });
        match.SetValue(tag, std::to_string(count), true);
        continue;
      }
      match.SetValue(tag, keyLevel == kNoLevel ? "" : object.GetValue(tag), true);
    }
    matches.push_back(std::move(match));
  }
  // Zero lets Find send the configured final status.
  return 0;
}

}  // namespace strictdicom
