#pragma once
// The image manager and its image sources: one source per configured DICOM server (DICOMSERVERS)
// and per directory of DICOM files (DICOMDIRS), and the count of a patient's DICOM objects over
// all of them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbtools/database.h"
#include "dbtools/environment.h"
#include "dbtools/files.h"
#include "dbtools/messages.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/settings_store.h"
#include "dbtools/shell.h"
#include "dbtools/workstation.h"
#include "dicom/toolkit.h"

namespace dicom {

enum TPatientIdType : std::int32_t { pidMedBindestreck = 0, pidUtanBindestreck = 1, pidBoth = 2 };
enum TThumbTypes : std::int32_t { ttHelaBilden = 0, ttEndastThumbnail = 1, ttEndastInfo = 2 };

inline constexpr char kBuildError[] = "An error occurred while connecting to DICOM-server ";
inline constexpr char kNoticeStart[] = "Det gick inte att ansluta till DICOM-servern: ";
inline constexpr char kNoticeEnd[] = "Detta innebär att patienten kan ha fler bilder som inte syns just nu";
inline constexpr char kProgressCaption[] = "Hämtar bildinformation";
inline constexpr char kProgressStatus[] = "Hämtar antal DICOM-bilder, vänta...";
inline constexpr char kNameLookupError[] = "Det gick inte att hämta information om patienten!";
inline constexpr char kVersionMarker[] = "VORAZE version:";

// What the image sources need of the program around them.
struct ImagePorts {
  dbtools::DatabaseToolkit& toolkit;  // OpenQuery on the journal connection
  dbtools::SettingsStore& settings;
  dbtools::Workstation& workstation;
  dbtools::Messages& messages;
  dbtools::Files& files;
  dbtools::Shell& shell;  // folder tests
  DicomToolkit& dicom;
  std::function<void(const std::string& caption, const std::string& status, int onlyIfReady)>
      showProgress;
  std::function<void(bool force)> hideProgress;
  // How far a long step of the count has come, in the indicator that shows (no request of its
  // own); may be unset.
  std::function<void(const std::string& caption, const std::string& status)> showProgressStatus;
};

// The start-up values of DICOM image access.
struct DicomSwitches {
  bool active = false;
  bool USECITRIXAE = false;
  bool USECPNAMEAE = false;
};

// The time one DICOM server may take in all for one count (connect, association, every query,
// release) on this workstation: "DICOMSettings"/"DICOMTimeout" in seconds, 10 when not set or not
// a positive number.
Millis DicomTimeout(dbtools::SettingsStore& settings);

class ImageSystem;

class ImageHandler {
 public:
  explicit ImageHandler(ImageSystem& system) : system_(system) {}
  virtual ~ImageHandler() = default;
  ImageHandler(const ImageHandler&) = delete;
  ImageHandler& operator=(const ImageHandler&) = delete;

  // A count of this source begins (CountSource calls it once per count, before the one or two
  // GetImageCount calls).
  virtual void BeginCount() {}
  // The number of the patient's objects on this source; raises on failure.
  virtual std::int32_t GetImageCount(const std::string& patientId) = 0;

  std::string servernamn;
  bool AutoConnect = false;
  std::int32_t uniktnr = 0;
  std::int32_t PatientIdType = pidMedBindestreck;
  bool IncludeInMove = false;
  bool NorlentPACS = false;
  std::int32_t color = 0;
  bool DoStore = false;
  std::int32_t ThumbType = ttHelaBilden;
  bool Ifnothumbgetimage = false;
  bool IncludeInBildGruppering = false;
  bool IncludeInthumbnailsearch = false;
  bool Ifonlyinfo_thumbgetimage = false;
  std::int32_t MAXPIXELDATASIZERGB = 0;
  std::int32_t MAXPIXELDATASIZERTG = 0;
  std::int32_t M_TRANSFERSYNTAX = 0;
  std::int32_t M_LOSSYCOMPRESSION = 0;
  std::int32_t RGB_TRANSFERSYNTAX = 0;
  std::int32_t RGB_LOSSYCOMPRESSION = 0;
  bool ColorSpaceConversion = false;
  bool ColorSpaceConversionRGB = false;
  dbtools::Connection* AdoConnection = nullptr;  // the journal database, not owned

 protected:
  ImageSystem& system_;
};

class DicomHandler : public ImageHandler {
 public:
  using ImageHandler::ImageHandler;
  // The server's whole time for this count starts: every query of the count shares it.
  void BeginCount() override;
  std::int32_t GetImageCount(const std::string& patientId) override;
  // Asks a server of our own PACS once for its version (Fversion).
  void GetServerVersion(const std::string& patientId);

  std::string localAe;
  std::int32_t localport = 0;
  std::string remoteAe;
  std::string peer;
  std::int32_t port = 0;
  std::int32_t querylevel = 0;
  std::int32_t getAllObjectsAtOnce = 0;
  std::string searchtomstring;
  std::int32_t maxmoveitems = 0;
  bool ifmaxmove = false;
  bool isworklist = false;
  bool DetailedSearch = false;
  std::int32_t Fversion = 0;  // 0 not asked yet, -1 not available

 private:
  std::vector<DataSet> Ask(const DataSet& query);
  std::int32_t CountStudies(const std::string& patientId, const std::string& wildcard);

  std::optional<Deadline> conversation_;  // of the count under way
};

struct TDICOMFileListInfo {
  std::string PatientID;
  std::string SopInstanceUID;
};

class DicomDirHandler : public ImageHandler {
 public:
  using ImageHandler::ImageHandler;
  std::int32_t GetImageCount(const std::string& patientId) override;
  std::string PatientSubdirectory(const std::string& patientId);
  // Folders with more files to read than this show how far the reading has come.
  static constexpr size_t kFilesShownInProgress = 200;

  // Full path -> the file's info once it has been found to be the patient's; kept per patient.
  std::optional<std::map<std::string, std::optional<TDICOMFileListInfo>>> FThumbFileList;
  std::vector<std::string> FFileList;
  std::string LastPatientID;
  std::string dicomdirkatalog;  // always ends in a path delimiter
  std::int32_t Subdirsstyle = 0;

 private:
  // What the count needs of one file, read once and kept while the file's size and last write
  // stay the same: a count opens only new and changed files, never a cone-beam volume twice.
  struct FileHead {
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;
    std::optional<DataSet> elements;  // nothing: not a DICOM file that can be read

    bool Unchanged(const dbtools::FoundFile& file) const {
      return size == file.size && lastWrite == file.lastWrite;
    }
  };
  const FileHead& HeadOf(const dbtools::FoundFile& file);
  // Forgets the files below `folder` that its scan did not find any more.
  void ForgetGoneFiles(const std::string& folder,
                       const std::unordered_map<std::string_view, const dbtools::FoundFile*>& found);

  std::unordered_map<std::string, FileHead> heads_;
};

// Adds one source's count for the patient to `result`, asked in the source's form of the number
// (both forms for pidBoth, each added at once, in the one count of the source); raises what the
// source raises.
void CountSource(ImageHandler& source, const std::string& patientId, std::int32_t& result);

class ImageMultiHandler : public ImageHandler {
 public:
  using ImageHandler::ImageHandler;
  std::int32_t GetImageCount(const std::string& patientId) override;
  std::vector<std::unique_ptr<ImageHandler>> m_handlers;
};

class TDicomImageManager {
 public:
  explicit TDicomImageManager(std::unique_ptr<ImageHandler> handler) : m_handler(std::move(handler)) {}
  std::int32_t GetDicomDataSetCount(const std::string& PatientId) {
    return m_handler->GetImageCount(PatientId);
  }
  std::unique_ptr<ImageHandler> m_handler;
};

// The process-wide DICOM state: the installed manager and its source list, the two check
// queries of IsExcludedObject and the one-entry name cache.
class ImageSystem {
 public:
  ImageSystem(ImagePorts ports, DicomSwitches switches);
  ~ImageSystem();

  void BuildImageManager();
  TDicomImageManager* ImageManagerInstance() const { return manager_.get(); }
  // Frees the manager, so that the next count builds a new one.
  void ClearImageManager();
  ImageMultiHandler* SourceList() const { return sourceList_; }
  // The lookup's count: builds the manager when there is none; raises when none can be built.
  std::int32_t GetDicomImageCount(const std::string& personnr);

  bool IsExcludedObject(const DataSet& object, dbtools::Connection* connection);
  bool LookupPatientNames(dbtools::Connection* connection, const std::string& patientId,
                          std::string& firstName, std::string& lastName);

  ImagePorts ports;
  DicomSwitches switches;
  // A DICOM server's whole time per count (DicomTimeout), read when the system is made.
  Millis dicomTimeout;

 private:
  void FillServer(DicomHandler& source, dbtools::TNxAdoQuery& q);
  void FillDirectory(DicomDirHandler& source, dbtools::TNxAdoQuery& q);
  std::string LocalAe(const std::string& serverName);
  bool InCheckTable(std::unique_ptr<dbtools::TNxAdoQuery>& query, const char* sql,
                    const char* column, const std::string& value, dbtools::Connection* connection);

  std::unique_ptr<TDicomImageManager> manager_;
  std::unique_ptr<ImageMultiHandler> unownedList_;  // the list while no manager owns it
  ImageMultiHandler* sourceList_ = nullptr;
  std::unique_ptr<dbtools::TNxAdoQuery> sopClasses_, modalities_;
  struct NameEntry {
    std::string number, firstName, lastName;
  };
  std::optional<NameEntry> names_;
};

}  // namespace dicom
