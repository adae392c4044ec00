// The count of a patient's DICOM objects: over all sources, on one server by C-FIND, and in one
// directory tree of files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "dbtools/environment.h"
#include "dbtools/text.h"
#include "dbtools/waiting.h"
#include "dicom/codec.h"
#include "dicom/image_manager.h"

namespace dicom {
namespace {

constexpr Tag kSopInstanceUid = 0x00080018;
constexpr Tag kSopClassUid = 0x00080016;
constexpr Tag kQueryLevel = 0x00080052;
constexpr Tag kModality = 0x00080060;
constexpr Tag kPatientId = 0x00100020;
constexpr Tag kStudyUid = 0x0020000D;
constexpr Tag kSeriesUid = 0x0020000E;
constexpr Tag kSoftwareVersions = 0x00181020;

// Ends one progress request however the count ends.
class ProgressScope {
 public:
  explicit ProgressScope(const ImagePorts& ports, const std::string& status = kProgressStatus)
      : ports_(ports) {
    if (ports_.showProgress) ports_.showProgress(kProgressCaption, status, 1000000);
  }
  ~ProgressScope() {
    if (ports_.hideProgress) ports_.hideProgress(false);
  }

 private:
  const ImagePorts& ports_;
};

// (0008,0016) is asked for as an empty return key unless the query already has it.
void AddSopClassKey(DataSet& query) {
  if (!query.HasElement(kSopClassUid)) query.SetValue(kSopClassUid, "", false);
}

// The UIDs of the matches joined with "\\". Empty ones are left out: an empty value inside a
// list matches nothing, and strict servers refuse such a list.
std::string JoinedUids(const std::vector<DataSet>& sets, Tag tag) {
  std::string joined;
  for (const DataSet& set : sets) {
    const std::string uid = dbtools::Trim(set.GetValue(tag));
    if (uid.empty()) continue;
    if (!joined.empty()) joined += "\\";
    joined += uid;
  }
  return joined;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool IsPictureFile(const std::string& path) {
  static const char* const kSkipped[] = {".BMP", ".TIF", ".TGA", ".PNG", ".JPG", ".JPEG", ".PCX", ".TMB"};
  const std::string extension = dbtools::AsciiUpper(ExtensionOf(path));
  return std::any_of(std::begin(kSkipped), std::end(kSkipped),
                     [&](const char* e) { return extension == e; });
}

// The last element the count reads of a file: SOP class and instance, modality and the
// character set all come before the patient.
constexpr Tag kLastNeeded = kPatientId;

// What is kept of a file: the elements the count reads, no more.
DataSet CountElementsOf(const DataSet& file) {
  DataSet kept;
  for (Tag tag : {Tag{0x00080005}, kSopClassUid, kSopInstanceUid, kModality, kPatientId})
    if (const Element* element = file.Get(tag)) kept.Put(*element);
  return kept;
}

std::string ReadingStatus(size_t read, size_t toRead) {
  return "Läser DICOM-filer: " + std::to_string(read) + " av " + std::to_string(toRead) + ", vänta...";
}

// The progress of a long reading is shown this often at most.
constexpr std::chrono::milliseconds kStatusInterval{250};

}  // namespace

void CountSource(ImageHandler& source, const std::string& patientId, std::int32_t& result) {
  source.BeginCount();
  switch (source.PatientIdType) {
    case pidMedBindestreck:
      result += source.GetImageCount(dbtools::InsertPersonnrDash(patientId));
      break;
    case pidUtanBindestreck:
      result += source.GetImageCount(dbtools::RemoveSeparators(patientId));
      break;
    case pidBoth: {
      const std::string withDash = dbtools::InsertPersonnrDash(patientId);
      result += source.GetImageCount(withDash);
      result += source.GetImageCount(dbtools::RemoveSeparators(withDash));
      break;
    }
    default:  // no defined meaning: the number as it came
      result += source.GetImageCount(patientId);
      break;
  }
}

std::int32_t ImageMultiHandler::GetImageCount(const std::string& patientId) {
  ImagePorts& ports = system_.ports;
  ProgressScope progress(ports);
  if (m_handlers.empty()) system_.BuildImageManager();
  std::int32_t result = 0;
  for (auto& handler : m_handlers) {
    auto* server = dynamic_cast<DicomHandler*>(handler.get());
    auto* directory = dynamic_cast<DicomDirHandler*>(handler.get());
    if ((!server && !directory) || !handler->AutoConnect) continue;
    try {
      CountSource(*handler, patientId, result);
    } catch (const dbtools::WorkAbandoned&) {
      throw;  // not a source's failure: the count is not wanted any more
    } catch (const std::exception& error) {
      const std::string where = server ? server->peer + " - " + server->remoteAe
                                       : directory->dicomdirkatalog + " - " + directory->LastPatientID;
      ports.messages.ShowNotice(kNoticeStart + where + "\r\r" + error.what() + "\r\r" + kNoticeEnd);
    }
  }
  return result;
}

void DicomHandler::BeginCount() { conversation_.emplace(system_.dicomTimeout); }

std::vector<DataSet> DicomHandler::Ask(const DataSet& query) {
  if (!conversation_) BeginCount();
  return system_.ports.dicom.Find(query, localAe, remoteAe, peer, port, *conversation_);
}

void DicomHandler::GetServerVersion(const std::string& patientId) {
  if (Fversion != 0 || !NorlentPACS) return;
  DataSet query;
  query.SetValue(kSoftwareVersions, "", true);
  query.SetValue(kPatientId, patientId, true);
  query.SetValue(kQueryLevel, "IMAGE", true);
  const std::vector<DataSet> matches = Ask(query);
  if (matches.empty()) return;  // asked again at the next count
  Fversion = -1;
  const std::string text = matches.front().GetValue(kSoftwareVersions);
  const size_t marker = text.find(kVersionMarker);
  if (marker == std::string::npos) return;
  std::string number = dbtools::Trim(text.substr(marker + std::string(kVersionMarker).size()));
  number.erase(std::remove(number.begin(), number.end(), '.'), number.end());
  DataSet parsed;
  parsed.SetValue(kSoftwareVersions, number, true);
  try {
    Fversion = parsed.GetIntValue(kSoftwareVersions);
  } catch (const DicomError&) {
  }
}

std::int32_t DicomHandler::GetImageCount(const std::string& patientId) {
  const std::string wildcard = getAllObjectsAtOnce == 2 ? "*" : "";
  // 1. Patient level: the server's own count of the patient's objects.
  {
    DataSet query;
    query.SetValue(kSopInstanceUid, "", true);
    query.SetValue(kSopClassUid, "", true);
    query.SetValue(kQueryLevel, "PATIENT", true);
    GetServerVersion(patientId);
    query.SetValue(kPatientId, patientId, true);
    query.SetValue(kStudyUid, wildcard, true);
    query.SetValue(kSeriesUid, wildcard, true);
    query.SetValueAt(0x0020, 0x1204, "", true);
    query.SetValueAt(0x0010, 0x0010, "", true);
    std::vector<DataSet> matches;
    try {
      matches = Ask(query);
    } catch (const QueryLevelUnavailable&) {
      // A server of Study Root alone has no patient level: no match with a count.
    }
    bool found = false;
    std::int32_t count = 0;
    for (const DataSet& match : matches) {
      if (!match.HasValueAt(0x0020, 0x1204)) continue;
      count = match.GetIntValue(MakeTag(0x0020, 0x1204));
      found = true;
    }
    if (found) return count;
  }
  // 2. Image level, each object checked against the journal's lists.
  {
    DataSet query;
    query.SetValue(kSopInstanceUid, "", true);
    query.SetValue(kSopClassUid, "", true);
    query.SetValue(kModality, "", true);
    query.SetValue(kQueryLevel, "IMAGE", true);
    GetServerVersion(patientId);
    query.SetValue(kPatientId, patientId, true);
    query.SetValue(kStudyUid, wildcard, true);
    query.SetValue(kSeriesUid, wildcard, true);
    std::int32_t count = 0;
    for (const DataSet& match : Ask(query))
      if (!system_.IsExcludedObject(match, AdoConnection)) ++count;
    if (count > 0) return count;
  }
  // 3. The fallbacks.
  if (querylevel == 0) {
    DataSet query;
    query.SetValue(kSopInstanceUid, "", true);
    query.SetValue(kSopClassUid, "", true);
    query.SetValue(kQueryLevel, "IMAGE", true);
    GetServerVersion(patientId);
    query.SetValue(kPatientId, patientId, true);
    query.SetValue(kStudyUid, wildcard, true);
    query.SetValue(kSeriesUid, wildcard, true);
    return static_cast<std::int32_t>(Ask(query).size());
  }
  if (querylevel == 2) return CountStudies(patientId, wildcard);
  return 0;
}

// Study by study, series by series, down to the images.
std::int32_t DicomHandler::CountStudies(const std::string& patientId, const std::string& wildcard) {
  DataSet studyQuery;
  studyQuery.SetValue(kQueryLevel, "STUDY", true);
  studyQuery.SetValue(kPatientId, patientId, true);
  studyQuery.SetValue(kStudyUid, wildcard, true);
  studyQuery.SetValueAt(0x0008, 0x0020, "", true);
  const std::vector<DataSet> studies = Ask(studyQuery);
  std::int32_t count = 0;
  if (getAllObjectsAtOnce == 1) {
    // Each list goes out when the level above had a match; with no UID in it, it matches all.
    if (studies.empty()) return 0;
    const std::string studyList = JoinedUids(studies, kStudyUid);
    DataSet seriesQuery;
    seriesQuery.SetValue(kQueryLevel, "SERIES", true);
    seriesQuery.SetValue(kPatientId, patientId, true);
    seriesQuery.SetValue(kStudyUid, studyList, true);
    seriesQuery.SetValue(kSeriesUid, "", true);
    seriesQuery.SetValueAt(0x0008, 0x0021, "", true);
    seriesQuery.SetValueAt(0x0008, 0x0031, "", true);
    seriesQuery.SetValueAt(0x0008, 0x0060, "", true);
    seriesQuery.SetValueAt(0x0020, 0x0011, "", true);
    AddSopClassKey(seriesQuery);
    const std::vector<DataSet> series = Ask(seriesQuery);
    if (series.empty()) return 0;
    const std::string seriesList = JoinedUids(series, kSeriesUid);
    DataSet imageQuery;
    imageQuery.SetValue(kQueryLevel, "IMAGE", true);
    imageQuery.SetValue(kPatientId, patientId, true);
    imageQuery.SetValue(kStudyUid, "", true);
    imageQuery.SetValue(kSeriesUid, seriesList, true);
    imageQuery.SetValueAt(0x0008, 0x103E, "", true);
    imageQuery.SetValueAt(0x0008, 0x0060, "", true);
    imageQuery.SetValueAt(0x0008, 0x0018, "", true);
    imageQuery.SetValueAt(0x0020, 0x0011, "", true);
    AddSopClassKey(imageQuery);
    for (const DataSet& image : Ask(imageQuery))
      if (!system_.IsExcludedObject(image, AdoConnection)) ++count;
    return count;
  }
  for (const DataSet& study : studies) {
    const std::string studyUid = study.GetValue(kStudyUid);
    DataSet seriesQuery;
    seriesQuery.SetValue(kQueryLevel, "SERIES", true);
    seriesQuery.SetValue(kPatientId, patientId, true);
    seriesQuery.SetValue(kStudyUid, studyUid, true);
    seriesQuery.SetValue(kSeriesUid, wildcard, true);
    seriesQuery.SetValueAt(0x0008, 0x0021, "", true);
    seriesQuery.SetValueAt(0x0008, 0x0031, "", true);
    seriesQuery.SetValueAt(0x0008, 0x0060, "", true);
    seriesQuery.SetValueAt(0x0020, 0x0011, "", true);
    AddSopClassKey(seriesQuery);
    for (const DataSet& series : Ask(seriesQuery)) {
      if (system_.IsExcludedObject(series, AdoConnection)) continue;
      DataSet imageQuery;
      imageQuery.SetValue(kQueryLevel, "IMAGE", true);
      imageQuery.SetValue(kPatientId, patientId, true);
      imageQuery.SetValue(kStudyUid, studyUid, true);
      imageQuery.SetValue(kSeriesUid, series.GetValue(kSeriesUid), true);
      imageQuery.SetValueAt(0x0008, 0x103E, "", true);
      imageQuery.SetValueAt(0x0008, 0x0018, "", true);
      imageQuery.SetValueAt(0x0020, 0x0011, "", true);
      for (DataSet image : Ask(imageQuery)) {
        // The series knows what an image-level answer may leave out.
        for (Tag tag : {kModality, kSopClassUid})
          if (!image.HasValue(tag) && series.HasValue(tag)) image.SetValue(tag, series.GetValue(tag), true);
        if (!system_.IsExcludedObject(image, AdoConnection)) ++count;
      }
    }
  }
  return count;
}

std::string DicomDirHandler::PatientSubdirectory(const std::string& patientId) {
  const std::string id = dbtools::Trim(patientId);
  if (Subdirsstyle == 1) return id;
  if (Subdirsstyle != 2) return {};
  std::string firstName, lastName;
  if (!system_.LookupPatientNames(AdoConnection, patientId, firstName, lastName)) return id;
  // Eight characters, not bytes: a name such as "Söderström" must not end in half a character.
  auto Part = [](const std::string& name) {
    std::string part = dbtools::LeftCharacters(name, 8);
    part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
    return part;
  };
  return Part(lastName) + "\\" + Part(firstName) + "\\" + dbtools::LeftCharacters(dbtools::RemoveSeparators(id), 8);
}

const DicomDirHandler::FileHead& DicomDirHandler::HeadOf(const dbtools::FoundFile& file) {
  auto [entry, added] = heads_.try_emplace(file.path);
  FileHead& head = entry->second;
  if (!added && head.Unchanged(file)) return head;
  head.size = file.size;
  head.lastWrite = file.lastWrite;
  try {
    head.elements = CountElementsOf(system_.ports.dicom.LoadFileHead(file.path, kLastNeeded));
  } catch (const FileAccessError&) {
    // Locked or gone for the moment: tried again at the next count.
    heads_.erase(entry);
    static const FileHead unreadable;
    return unreadable;
  } catch (const DicomError&) {
    head.elements.reset();
  }
  return head;
}

void DicomDirHandler::ForgetGoneFiles(
    const std::string& folder, const std::unordered_map<std::string_view, const dbtools::FoundFile*>& found) {
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  std::erase_if(heads_, [&](const auto& entry) {
    return entry.first.compare(0, prefix.size(), prefix) == 0 && !found.count(entry.first);
  });
}

std::int32_t DicomDirHandler::GetImageCount(const std::string& patientId) {
  const std::string subdirectory = PatientSubdirectory(patientId);
  if (!FThumbFileList) FThumbFileList.emplace();
  if (patientId != LastPatientID) {
    LastPatientID = patientId;
    FThumbFileList->clear();
  }
  const std::string folder = dicomdirkatalog + subdirectory;
  ImagePorts& ports = system_.ports;
  if (!ports.shell.FolderExists(folder)) return 0;
  const std::vector<dbtools::FoundFile> found =
      dbtools::FindFilesWithStamps(ports.files, ports.messages, folder, "");
  std::unordered_map<std::string_view, const dbtools::FoundFile*> stamps;
  for (const dbtools::FoundFile& file : found) {
    FThumbFileList->emplace(file.path, std::nullopt);
    stamps.emplace(file.path, &file);
  }
  ForgetGoneFiles(folder, stamps);

  // One pass over the list: files known to be the patient's count at once; the others are
  // judged by what was read of them, or read first when they are new or changed.
  const std::string id = dbtools::Trim(patientId);
  const std::string id2 = dbtools::RemoveSeparators(id);
  std::int32_t count = 0;
  struct Candidate {
    std::optional<TDICOMFileListInfo>* info;
    const dbtools::FoundFile* file;
    bool toRead;  // new or changed since it was last read
  };
  std::vector<Candidate> candidates;
  size_t toRead = 0;
  for (auto& [path, info] : *FThumbFileList) {
    if (info) {
      if (info->PatientID == id || info->PatientID == id2) ++count;
      continue;
    }
    if (IsPictureFile(path)) continue;
    const auto stamp = stamps.find(path);
    if (stamp == stamps.end()) continue;  // gone since it was listed
    const auto head = heads_.find(path);
    const bool changed = head == heads_.end() || !head->second.Unchanged(*stamp->second);
    if (changed) ++toRead;
    candidates.push_back({&info, stamp->second, changed});
  }
  std::optional<ProgressScope> progress;
  if (toRead > kFilesShownInProgress) progress.emplace(ports, ReadingStatus(0, toRead));
  auto lastStatus = std::chrono::steady_clock::now();

  size_t read = 0;
  for (const Candidate& candidate : candidates) {
    if (candidate.toRead) {
      // Between files the window answers, and a count that is no longer wanted ends.
      if (dbtools::WhileWaiting()) throw dbtools::WorkAbandoned();
      ++read;
      if (progress && ports.showProgressStatus &&
          std::chrono::steady_clock::now() - lastStatus >= kStatusInterval) {
        ports.showProgressStatus(kProgressCaption, ReadingStatus(read, toRead));
        lastStatus = std::chrono::steady_clock::now();
      }
    }
    const FileHead& head = HeadOf(*candidate.file);
    if (!head.elements) continue;
    try {
      if (system_.IsExcludedObject(*head.elements, AdoConnection)) continue;
      const std::string filePatient = head.elements->GetValue(kPatientId);
      if (filePatient == id || filePatient == id2) {
        *candidate.info = TDICOMFileListInfo{filePatient, head.elements->GetValue(kSopInstanceUid)};
        ++count;
      }
    } catch (const std::exception&) {
      // A file that cannot be read is not counted.
    }
  }
  return count;
}

}  // namespace dicom
