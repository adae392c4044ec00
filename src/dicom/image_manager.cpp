/*
 * Builds the DICOM image sources from the DICOMSERVERS and DICOMDIRS tables and answers a
 * patient's object count through them. BuildImageManager reads each table row and finds or creates
 * the matching source in the shared source list, matching name without regard to case and number
 * exactly. It then fills that source through FillServer or FillDirectory, which both use
 * FillCommon for the compression and colour columns. The list sits in unownedList_ until a manager
 * takes ownership, and sourceList_ keeps pointing at it afterwards; ClearImageManager resets all
 * three so the next count builds again. IsExcludedObject and LookupPatientNames read the journal
 * database, keeping open check queries or a one-entry name cache between calls.
 */
#include "dicom/image_manager.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "dbtools/text.h"

namespace dicom {
namespace {

using dbtools::TNxAdoQuery;

// NULL reads as empty text.
std::string Text(TNxAdoQuery& q, const char* column) {
  dbtools::Field& field = q.FieldByName(column);
  return field.IsNull() ? std::string() : field.AsString();
}

// NULL reads as 0, so an unset column counts the same as a stored zero.
std::int32_t Integer(TNxAdoQuery& q, const char* column) {
  dbtools::Field& field = q.FieldByName(column);
  return field.IsNull() ? 0 : field.AsInteger();
}

// Lets the fill code fall back to a default for a column the query lacks, instead of calling
// FieldByName on it.
bool Has(TNxAdoQuery& q, const char* column) { return q.FindField(column) != nullptr; }

// The text as a whole number; nothing when it is not one.
std::optional<std::int32_t> ParseInteger(const std::string& text) {
  // Leading blanks and one '+' are dropped; anything left over, an empty rest or a value outside
  // int32 fails. For example, " +42" gives 42, while "42 ", "+" and "abc" give nothing.
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// Compares through std::toupper on unsigned char, so "pacs" equals "PACS" and non-ASCII bytes
// never reach toupper as negative values; different lengths are never equal.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

// The columns both tables share with the same rules.
void FillCommon(ImageHandler& source, TNxAdoQuery& q) {
  // Absent columns leave the field as it was, which on a rebuild is the value from the last fill
  // of this reused source.
  if (Has(q, "MAXPIXELDATASIZERGB")) source.MAXPIXELDATASIZERGB = Integer(q, "MAXPIXELDATASIZERGB");
  // The M_TRANSFERSYNTAX column decides whether all four compression fields are read. A NULL
  // syntax reads as 25, while a NULL lossy compression reads as 0.
  if (Has(q, "M_TRANSFERSYNTAX")) {
    source.M_TRANSFERSYNTAX =
        q.FieldByName("M_TRANSFERSYNTAX").IsNull() ? 25 : Integer(q, "M_TRANSFERSYNTAX");
    source.RGB_TRANSFERSYNTAX =
        q.FieldByName("RGB_TRANSFERSYNTAX").IsNull() ? 25 : Integer(q, "RGB_TRANSFERSYNTAX");
    source.M_LOSSYCOMPRESSION = Integer(q, "M_LOSSYCOMPRESSION");
    source.RGB_LOSSYCOMPRESSION = Integer(q, "RGB_LOSSYCOMPRESSION");
  }
  if (Has(q, "MAXPIXELDATASIZERTG")) source.MAXPIXELDATASIZERTG = Integer(q, "MAXPIXELDATASIZERTG");
  // Conversion stays on unless the column exists and holds exactly "F"; a NULL reads as empty text
  // and so also means on.
  source.ColorSpaceConversion = !Has(q, "COLORSPACECONVERSION") || Text(q, "COLORSPACECONVERSION") != "F";
  source.ColorSpaceConversionRGB =
      !Has(q, "COLORSPACECONVERSIONRGB") || Text(q, "COLORSPACECONVERSIONRGB") != "F";
}

// Any other text, including the empty text of a NULL, leaves ThumbType as it was.
void FillThumbType(ImageHandler& source, const std::string& text) {
  if (text == "F") source.ThumbType = ttHelaBilden;
  else if (text == "T") source.ThumbType = ttEndastThumbnail;
  else if (text == "M") source.ThumbType = ttEndastInfo;
}

// A calling AE title made of a name: the characters a title may hold, at most 16 of them.
std::string AeTitleOf(const std::string& name) {
  // Only bytes from '!' to '~' other than '\\' are kept, stopping at 16 kept. For example, "My
  // PC\\01" becomes "MyPC01". Non-ASCII bytes are dropped whether char is signed or not.
  std::string title;
  for (const char c : name) {
    if (title.size() == 16) break;
    if (c > ' ' && c <= '~' && c != '\\') title += c;
  }
  return title;
}

}  // namespace

Millis DicomTimeout(dbtools::SettingsStore& settings) {
  const auto seconds = ParseInteger(settings.ReadSetting("DICOMSettings", "DICOMTimeout"));
  // "30" gives 30000 ms. "0", "-5", "4000", "abc" and the store's "ERROR" all give 10000 ms.
  return Millis{(seconds && *seconds > 0 && *seconds <= 3600 ? *seconds : 10) * 1000};
}

// The timeout reads this->ports because the parameter has been moved from; members start in
// declaration order, so ports is set before dicomTimeout.
ImageSystem::ImageSystem(ImagePorts ports, DicomSwitches switches)
    : ports(std::move(ports)), switches(switches), dicomTimeout(DicomTimeout(this->ports.settings)) {}

ImageSystem::~ImageSystem() = default;

void ImageSystem::ClearImageManager() {
  // The manager owns the list, so resetting it also frees every source; sourceList_ is nulled so
  // it does not point at freed memory.
  manager_.reset();
  unownedList_.reset();
  sourceList_ = nullptr;
}

// The order is as follows: the local computer name in a remote session when USECITRIXAE is set,
// then the raw workstation name when USECPNAMEAE is set, then the per-server setting, then the
// general setting. Only the last fallback is passed through AeTitleOf.
std::string ImageSystem::LocalAe(const std::string& serverName) {
  if (switches.USECITRIXAE && ports.workstation.IsRemoteSession())
    return ports.workstation.GetLocalComputerName();
  if (switches.USECPNAMEAE) return dbtools::GetWorkstationName(ports.workstation, ports.messages);
  std::string ae = ports.settings.ReadSetting("DICOMSettings", "DICOMLocalAE-" + serverName);
  if (ae == "ERROR") ae = ports.settings.ReadSetting("DICOMSettings", "DICOMLocalAE");
  // "ERROR" is the store's missing value, which no archive knows; the workstation's name is one
  // an administrator can register.
  if (ae == "ERROR") ae = AeTitleOf(dbtools::GetWorkstationName(ports.workstation, ports.messages));
  return ae;
}

void ImageSystem::FillServer(DicomHandler& s, TNxAdoQuery& q) {
  s.servernamn = Text(q, "SERVERNAMN");
  s.uniktnr = Integer(q, "LOPNR");
  s.color = Integer(q, "FARG");
  s.localAe = LocalAe(s.servernamn);
  const auto port =
      ParseInteger(ports.settings.ReadSetting("DICOMSettings", "DICOMLocalPort-" + s.servernamn));
  // A per-server "DICOMLocalPort-<name>" setting that parses as a number overrides the table's
  // LOCALPORT, for example "11113" against a stored 104.
  s.localport = port ? *port : Integer(q, "LOCALPORT");
  s.AutoConnect = Text(q, "AUTOCONNECT") == "T";
  s.remoteAe = Text(q, "REMOTEAE");
  s.peer = Text(q, "SERVERADDRESS");
  s.port = Integer(q, "SERVERPORT");
  // Servers never join the thumbnail search; directories set this from INCLUDEINBILDRAPPORT
  // instead.
  s.IncludeInthumbnailsearch = false;
  std::int32_t idType = 0;
  if (Has(q, "PATIENTIDTYPE")) idType = ParseInteger(Text(q, "PATIENTIDTYPE")).value_or(0);
  // 5 and more mark a server of our own PACS; the rest is the id type.
  if (idType >= 5) {
    // For example, a stored 6 marks the source and leaves 1 (pidUtanBindestreck).
    s.NorlentPACS = true;
    idType -= 5;
  }
  s.PatientIdType = idType;
  FillThumbType(s, Text(q, "GETONLYTHUMBS"));
  s.ifmaxmove = Text(q, "IFMAXMOVE") == "T";
  s.Ifnothumbgetimage = Text(q, "IFNOTHUMBGETIMAGE") == "T";
  s.maxmoveitems = Integer(q, "MAXMOVEITEMS");
  s.querylevel = Integer(q, "TAG_QUERYLEVEL");
  s.getAllObjectsAtOnce = Integer(q, "GETOBJEKTAS");
  // Without the column, the search string defaults to a single backslash.
  s.searchtomstring = Has(q, "TOMSTRING") ? Text(q, "TOMSTRING") : "\\";
  s.DetailedSearch = Has(q, "DETAILEDSORTING") && Text(q, "DETAILEDSORTING") == "T";
  FillCommon(s, q);
  // When INCLUDEINBILDGRUPPERING is missing, DoStore is left as it was and both inclusions default
  // to on.
  if (Has(q, "INCLUDEINBILDGRUPPERING")) {
    s.IncludeInBildGruppering = Text(q, "INCLUDEINBILDGRUPPERING") != "F";
    s.IncludeInMove = Text(q, "INCLUDEINMOVE") != "F";
    s.DoStore = Text(q, "DOSTORE") == "T";
  } else {
    s.IncludeInBildGruppering = true;
    s.IncludeInMove = true;
  }
  // For servers, INCLUDEINBILDRAPPORT drives Ifonlyinfo_thumbgetimage, whereas FillDirectory maps
  // the same column to IncludeInthumbnailsearch.
  s.Ifonlyinfo_thumbgetimage = !Has(q, "INCLUDEINBILDRAPPORT") || Text(q, "INCLUDEINBILDRAPPORT") != "F";
  // The connection belongs to the query's owner; the source only points at it.
  s.AdoConnection = q.GetConnection();
}

void ImageSystem::FillDirectory(DicomDirHandler& s, TNxAdoQuery& q) {
  s.servernamn = Text(q, "SERVERNAMN");
  s.uniktnr = Integer(q, "LOPNR");
  s.color = Integer(q, "FARG");
  s.AdoConnection = q.GetConnection();
  s.AutoConnect = Text(q, "AUTOCONNECT") == "T";
  s.dicomdirkatalog = Text(q, "DICOMDIR");
  // Keeps the trailing-delimiter rule of dicomdirkatalog. For example, "C:\\Bilder" gets "\\"
  // appended and an empty path becomes "\\", while a path ending in '/' is kept.
  if (s.dicomdirkatalog.empty() || (s.dicomdirkatalog.back() != '\\' && s.dicomdirkatalog.back() != '/'))
    s.dicomdirkatalog += '\\';
  // A non-NULL SUBDIRSSTYLE wins; otherwise PATIENTIDSUBDIRS "T" maps to style 1 and anything else
  // to 0.
  if (Has(q, "SUBDIRSSTYLE") && !q.FieldByName("SUBDIRSSTYLE").IsNull())
    s.Subdirsstyle = Integer(q, "SUBDIRSSTYLE");
  else
    s.Subdirsstyle = Text(q, "PATIENTIDSUBDIRS") == "T" ? 1 : 0;
  FillThumbType(s, Text(q, "GETONLYTHUMBS"));
  s.Ifnothumbgetimage = Text(q, "IFNOTHUMBGETIMAGE") == "T";
  s.IncludeInBildGruppering = Text(q, "INCLUDEINBILDGRUPPERING") != "F";
  s.IncludeInMove = Text(q, "INCLUDEINMOVE") != "F";
  s.Ifonlyinfo_thumbgetimage = false;
  s.IncludeInthumbnailsearch = !Has(q, "INCLUDEINBILDRAPPORT") || Text(q, "INCLUDEINBILDRAPPORT") != "F";
  s.DoStore = Text(q, "DOSTORE") == "T";
  FillCommon(s, q);
  // Unlike servers, directories have no offset of 5 here, so a stored 5 stays 5.
  s.PatientIdType = Has(q, "PATIENTIDTYPE") ? ParseInteger(Text(q, "PATIENTIDTYPE")).value_or(0) : 0;
}

void ImageSystem::BuildImageManager() {
  // A new list is made only while no manager exists. Once one does, later builds refill and extend
  // the sources in the manager's own list through sourceList_.
  if (!manager_) {
    unownedList_ = std::make_unique<ImageMultiHandler>(*this);
    sourceList_ = unownedList_.get();
  }
  // When inactive, no manager is made, so GetDicomImageCount raises after this returns.
  if (!switches.active) return;
  std::string serverName;
  // The source of a configuration row: the one already listed under its name and number, or a
  // new one when the row asks for it; nothing to skip the row.
  auto SourceFor = [this](TNxAdoQuery& q, bool create, auto make) -> ImageHandler* {
    const std::string name = Text(q, "SERVERNAMN");
    const std::int32_t number = Integer(q, "LOPNR");
    // This is a linear search. Existing sources are refilled even when their row no longer asks
    // for them; only creation depends on the row.
    for (auto& source : sourceList_->m_handlers)
      if (SameTextIgnoringCase(source->servernamn, name) && source->uniktnr == number)
        return source.get();
    if (!create) return nullptr;
    sourceList_->m_handlers.push_back(make());
    return sourceList_->m_handlers.back().get();
  };
  try {
    {
      auto q = ports.toolkit.OpenQuery("SELECT * FROM DICOMSERVERS ORDER BY SORTIX, LOPNR", false);
      // A query that cannot open ends the build without a manager; sources already listed stay for
      // the next attempt.
      if (!q) return;
      for (q->First(); !q->Eof(); q->Next()) {
        const bool wanted = Text(*q, "AUTOCONNECT") == "T" || Text(*q, "INCLUDEINMOVE") == "T" ||
                            Text(*q, "DOSTORE") == "T";
        ImageHandler* source =
            SourceFor(*q, wanted, [this] { return std::make_unique<DicomHandler>(*this); });
        auto* server = dynamic_cast<DicomHandler*>(source);
        // A row whose name and number match a source of the other kind is skipped. For example,
        // server "PACS"/1 hides directory "pacs"/1.
        if (!server) continue;
        // Set before filling, so the error message names the row that raised.
        serverName = Text(*q, "SERVERNAMN");
        FillServer(*server, *q);
      }
    }
    {
      auto q = ports.toolkit.OpenQuery("SELECT * FROM DICOMDIRS ORDER BY SORTIX, LOPNR", false);
      if (!q) return;
      for (q->First(); !q->Eof(); q->Next()) {
        const bool wanted =
            Text(*q, "AUTOCONNECT") == "T" || Text(*q, "INCLUDEINMOVE") == "T" ||
            Text(*q, "DOSTORE") == "T" ||
            (Has(*q, "INCLUDEINBILDRAPPORT") && Text(*q, "INCLUDEINBILDRAPPORT") != "F");
        ImageHandler* source =
            SourceFor(*q, wanted, [this] { return std::make_unique<DicomDirHandler>(*this); });
        auto* directory = dynamic_cast<DicomDirHandler*>(source);
        if (!directory) continue;
        serverName = Text(*q, "SERVERNAMN");
        FillDirectory(*directory, *q);
      }
    }
    // The manager takes the list, leaving unownedList_ empty; sourceList_ stays valid while
    // manager_ lives.
    if (!manager_) manager_ = std::make_unique<TDicomImageManager>(std::move(unownedList_));
  } catch (const std::exception& error) {
    // No manager is made after an error, so the next count tries the whole build again.
    ports.messages.ShowError(kBuildError + serverName + "!\r\r" + error.what());
  }
}

std::int32_t ImageSystem::GetDicomImageCount(const std::string& personnr) {
  // One build attempt per call; a failed build shows its message and this then raises.
  if (!manager_) BuildImageManager();
  if (!manager_) throw DicomError("No image manager could be built");
  return manager_->GetDicomDataSetCount(personnr);
}

bool ImageSystem::InCheckTable(std::unique_ptr<TNxAdoQuery>& query, const char* sql,
                               const char* column, const std::string& value,
                               dbtools::Connection* connection) {
  // The check query is opened once and reused while active, so table rows added later are not seen
  // until it is rebuilt.
  if (!query || !query->Active()) {
    query = std::make_unique<TNxAdoQuery>(dbtools::QueryOwner::None);
    query->SetConnection(connection);
    query->SetLockType(dbtools::LockType::ReadOnly);
    if (!connection->InTransaction()) connection->BeginTrans();
    query->SQL.Add(sql);
    query->Open();
  }
  // Locate searches the open result set of the whole table for the value in the column.
  return query->Locate(column, {dbtools::Value(value)});
}

bool ImageSystem::IsExcludedObject(const DataSet& object, dbtools::Connection* connection) {
  try {
    if (!connection) return false;
    const std::string sopClass = object.GetValue(MakeTag(0x0008, 0x0016));
    // An object is excluded when its SOP class is empty or not listed. An empty modality passes; a
    // present but unlisted one excludes.
    if (sopClass.empty() ||
        !InCheckTable(sopClasses_, "SELECT * FROM DICOMSOPCLASSES", "SOPCLASSUID", sopClass, connection))
      return true;
    const std::string modality = object.GetValue(MakeTag(0x0008, 0x0060));
    if (!modality.empty() &&
        !InCheckTable(modalities_, "SELECT * FROM DICOMMODALITIES", "MODALITY", modality, connection))
      return true;
    return false;
  } catch (const std::exception&) {
    // Without a connection, or on any error, nothing is excluded.
    return false;
  }
}

bool ImageSystem::LookupPatientNames(dbtools::Connection* connection, const std::string& patientId,
                                     std::string& firstName, std::string& lastName) {
  // A one-entry cache: repeated lookups of the same number skip the database.
  if (names_ && names_->number == patientId) {
    firstName = names_->firstName;
    lastName = names_->lastName;
    return true;
  }
  try {
    if (!connection) throw DicomError("No journal database connection");
    TNxAdoQuery q(dbtools::QueryOwner::None);
    q.SetConnection(connection);
    q.SetLockType(dbtools::LockType::ReadOnly);
    if (!connection->InTransaction()) connection->BeginTrans();
    // The number is a parameter, never part of the statement text.
    q.SQL.Add("SELECT F_RNAMN, EFTERNAMN FROM KUNDER WHERE (PERSONNR = :nr OR FOREIGN_ID = :nr2)");
    // A number without a dash is also searched in the form InsertPersonnrDash gives it, under both
    // PERSONNR and FOREIGN_ID.
    const bool withDash = patientId.find('-') == std::string::npos;
    if (withDash) q.SQL.Add("OR (PERSONNR = :dashnr OR FOREIGN_ID = :dashnr2)");
    q.Params().ParamByName("nr").SetText(patientId);
    q.Params().ParamByName("nr2").SetText(patientId);
    if (withDash) {
      const std::string dashed = dbtools::InsertPersonnrDash(patientId);
      q.Params().ParamByName("dashnr").SetText(dashed);
      q.Params().ParamByName("dashnr2").SetText(dashed);
    }
    q.Open();
    std::string first, last;
    // Only the first matching row is used; no match leaves both names empty.
    if (!q.IsEmpty()) {
      q.First();
      first = dbtools::Trim(Text(q, "F_RNAMN"));
      last = dbtools::Trim(Text(q, "EFTERNAMN"));
    }
    q.Close();
    // A number with no match is cached too, so its empty names come back without a query.
    names_ = NameEntry{patientId, first, last};
    firstName = first;
    lastName = last;
    return true;
  } catch (const std::exception& error) {
    // On failure the cache and the output names are left untouched.
    ports.messages.ShowError(std::string(kNameLookupError) + "\r\r" + error.what());
    return false;
  }
}

}  // namespace dicom
