// The image sources built from a real journal database (SQLite and PostgreSQL) and the count
// over them, with the DICOM toolkit and the disk in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dbtools/settings_store.h"
#include "dbtools/waiting.h"
#include "dicom/codec.h"
#include "dicom/image_manager.h"
#include "fakes/fake_files.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_workstation.h"
#include "fakes/journal_schema.h"
#include "fakes/test_databases.h"

namespace dicom {
namespace {

using fakes::DbEngine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Stands in for the DICOM toolkit. Find records each query with its addresses and deadline, then
// answers through answer, or with nothing when answer is unset. LoadFileHead records each path and
// fails the test if the last tag it is asked to read comes before the patient ID. It throws
// FileAccessError for a path in unreadable, DicomError for a path not in files, and otherwise
// returns the stored set.
class FakeToolkit : public DicomToolkit {
 public:
  struct Call {
    DataSet query;
    std::string localAe, remoteAe, host;
    int port;
    Clock::time_point deadlineEnd;
    Millis deadlineTotal;
  };
  std::vector<DataSet> Find(const DataSet& identifier, const std::string& localAe,
                            const std::string& remoteAe, const std::string& host, int port,
                            const Deadline& deadline) override {
    // The deadline's end and total are kept so tests can tell whether several calls share one
    // deadline.
    calls.push_back({identifier, localAe, remoteAe, host, port, deadline.End(), deadline.Total()});
    return answer ? answer(identifier) : std::vector<DataSet>{};
  }
  DataSet LoadFileHead(const std::string& path, Tag lastNeeded) override {
    loaded.push_back(path);
    if (lastNeeded < 0x00100020) ADD_FAILURE() << "the patient is not read";
    // This check comes before the files lookup, so a locked file stays unread even when its
    // contents are set.
    if (unreadable.count(path)) throw FileAccessError("Cannot open file");
    auto found = files.find(path);
    if (found == files.end()) throw DicomError("Not a DICOM file");
    return found->second;
  }
  // Returns the query level (0008,0052) of every recorded call, in order.
  std::vector<std::string> Levels() const {
    std::vector<std::string> levels;
    for (const Call& c : calls) levels.push_back(c.query.GetValue(0x00080052));
    return levels;
  }
  std::function<std::vector<DataSet>(const DataSet&)> answer;
  std::map<std::string, DataSet> files;
  std::set<std::string> unreadable;  // locked for the moment
  std::vector<Call> calls;
  std::vector<std::string> loaded;
};

// This counter is never reset, so each Object in the whole run gets a distinct SOP instance UID,
// "1.2." followed by the counter.
int serial = 0;

// The class and modality are always set; the patient ID only when one is given.
DataSet Object(const std::string& sopClass, const std::string& modality, const std::string& patient = "") {
  DataSet set;
  set.SetValue(0x00080016, sopClass, true);
  set.SetValue(0x00080060, modality, true);
  if (!patient.empty()) set.SetValue(0x00100020, patient, true);
  set.SetValue(0x00080018, "1.2." + std::to_string(++serial), true);
  return set;
}

constexpr char kIntraoral[] = "1.2.840.10008.5.1.4.1.1.1.3";
constexpr char kSecondary[] = "1.2.840.10008.5.1.4.1.1.7";

class ImageCountTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    // Skips the whole test when the engine is not available.
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
    fakes::LoadJournalSchema(*db_);
    // Adds one SOP class row and one modality row; these tables are what the counts below are
    // measured against.
    db_->Exec(std::string("INSERT INTO DICOMSOPCLASSES (LOPNR, SOPCLASSUID) VALUES (1, '") + kIntraoral + "')");
    db_->Exec("INSERT INTO DICOMMODALITIES (LOPNR, MODALITY) VALUES (1, 'IO')");
    connection_.ConnectionString = db_->ConnectionString();
    connection_.Connect();
    // Work runs inside a transaction on connection_, and DropColumn ends it before altering a
    // table.
    connection_.BeginTrans();
    toolkitQuery_.SetConnection(&connection_);
    toolkit_.ToolkitQuery = &toolkitQuery_;
  }

  // Each call builds a new ImageSystem and destroys the old one, so handler pointers taken from
  // Sources() before the call go stale. The two lambdas record each progress show and hide as text
  // for later checks.
  ImageSystem& Images(DicomSwitches switches = {true, false, false}) {
    images_ = std::make_unique<ImageSystem>(
        ImagePorts{toolkit_, settings_, workstation_, messages_, files_, shell_, dicom_,
                   [this](const std::string& caption, const std::string& status, int onlyIfReady) {
                     progress_.push_back("show " + caption + " / " + status + " / " +
                                         std::to_string(onlyIfReady));
                   },
                   [this](bool force) { progress_.push_back(force ? "hide force" : "hide"); }},
        switches);
    return *images_;
  }

  void AddServer(int lopnr, const std::string& name, const std::string& extra = "",
                 const std::string& extraValues = "") {
    db_->Exec("INSERT INTO DICOMSERVERS (LOPNR, SORTIX, SERVERNAMN, REMOTEAE, SERVERADDRESS, SERVERPORT" +
              extra + ") VALUES (" + std::to_string(lopnr) + ", 0, '" + name + "', 'PACS', '127.0.0.1', 4242" +
              extraValues + ")");
  }
  void AddDirectory(int lopnr, const std::string& name, const std::string& dir,
                    const std::string& extra = "", const std::string& extraValues = "") {
    db_->Exec("INSERT INTO DICOMDIRS (LOPNR, SORTIX, SERVERNAMN, DICOMDIR" + extra + ") VALUES (" +
              std::to_string(lopnr) + ", 0, '" + name + "', '" + dir + "'" + extraValues + ")");
  }
  // A table as an older database has it; connected again so no driver keeps the old columns.
  void DropColumn(const std::string& table, const std::string& column) {
    connection_.RollbackTrans();
    connection_.Disconnect();
    db_->Exec("ALTER TABLE " + table + " DROP COLUMN " + column);
    connection_.Connect();
    connection_.BeginTrans();
  }
  // Returns raw pointers into the list that images_ owns.
  std::vector<ImageHandler*> Sources() {
    std::vector<ImageHandler*> sources;
    for (auto& s : images_->SourceList()->m_handlers) sources.push_back(s.get());
    return sources;
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  dbtools::Connection connection_{"Database1", "Test"};
  dbtools::TNxAdoQuery toolkitQuery_;
  fakes::FakeMessages messages_;
  // Members are built in declaration order, so messages_ and registry_ come before the toolkit and
  // settings built from them. images_ is declared last and so destroyed first, before the fakes it
  // was given.
  dbtools::DatabaseToolkit toolkit_{messages_};
  fakes::FakeRegistry registry_;
  // The folder function gives the settings store a fixed path.
  dbtools::SettingsStore settings_{registry_, [] { return std::string("C:\\Tovald\\"); }};
  fakes::FakeWorkstation workstation_;
  fakes::FakeFiles files_;
  fakes::FakeShell shell_;
  FakeToolkit dicom_;
  std::vector<std::string> progress_;
  std::unique_ptr<ImageSystem> images_;
};

TEST_P(ImageCountTest, SourcesFollowTheColumnRules) {
  // Skipped: nothing asks for it.
  AddServer(1, "Off", ", AUTOCONNECT, INCLUDEINMOVE, DOSTORE", ", 'F', 'F', 'x'");
  // '6' gives NorlentPACS with pidUtanBindestreck, and 'M' gives ttEndastInfo, as checked below.
  AddServer(2, "Pacs", ", PATIENTIDTYPE, LOCALPORT, TAG_QUERYLEVEL, GETOBJEKTAS, GETONLYTHUMBS",
            ", '6', 111, 2, 1, 'M'");
  // Unlike the skipped row, this one has INCLUDEINBILDRAPPORT 'T', and it stays a source with
  // AutoConnect false. PATIENTIDSUBDIRS 'T' becomes Subdirsstyle 1.
  AddDirectory(3, "Dir", "C:\\Bilder", ", AUTOCONNECT, INCLUDEINMOVE, DOSTORE, INCLUDEINBILDRAPPORT, PATIENTIDTYPE, PATIENTIDSUBDIRS",
               ", 'F', 'F', 'F', 'T', '6', 'T'");
  // This setting is not a number, so the row's LOCALPORT is used instead.
  settings_.WriteSetting("DICOMSettings", "DICOMLocalPort-PACS", "12x");
  settings_.WriteSetting("DICOMSettings", "DICOMLocalAE", "KLINIK");
  ImageSystem& images = Images();
  images.BuildImageManager();
  ASSERT_NE(images.ImageManagerInstance(), nullptr);
  // The two sources are Pacs and Dir, in that order.
  ASSERT_EQ(Sources().size(), 2u);
  auto* server = dynamic_cast<DicomHandler*>(Sources()[0]);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->NorlentPACS);
  EXPECT_EQ(server->PatientIdType, pidUtanBindestreck);
  EXPECT_EQ(server->ThumbType, ttEndastInfo);
  // The row under the same name in another case and the same number refreshes the source.
  db_->Exec("UPDATE DICOMSERVERS SET SERVERNAMN = 'PACS', PATIENTIDTYPE = '1', LOCALPORT = 222 WHERE LOPNR = 2");
  images.BuildImageManager();
  ASSERT_EQ(Sources().size(), 2u);
  // The rebuild keeps the same handler object, so the pointer held from before stays valid and
  // shows the new name.
  EXPECT_EQ(server->servernamn, "PACS");
  EXPECT_EQ(server->localport, 222);      // the setting is not a number
  EXPECT_EQ(server->localAe, "KLINIK");
  EXPECT_TRUE(server->NorlentPACS);       // never cleared by a row
  EXPECT_EQ(server->PatientIdType, pidUtanBindestreck);
  EXPECT_EQ(server->searchtomstring, "");  // the column is there and NULL
  EXPECT_EQ(server->peer, "127.0.0.1");
  EXPECT_EQ(server->port, 4242);
  EXPECT_TRUE(server->AutoConnect);
  EXPECT_EQ(server->M_TRANSFERSYNTAX, 25);
  auto* dir = dynamic_cast<DicomDirHandler*>(Sources()[1]);
  ASSERT_NE(dir, nullptr);
  EXPECT_FALSE(dir->AutoConnect);
  EXPECT_EQ(dir->PatientIdType, 6);
  // A trailing backslash is added to the folder.
  EXPECT_EQ(dir->dicomdirkatalog, "C:\\Bilder\\");
  EXPECT_EQ(dir->Subdirsstyle, 1);
  EXPECT_THAT(messages_.errors, IsEmpty());
}

TEST_P(ImageCountTest, LocalAeTitleRulesAndMissingOptionalColumns) {
  // Dropping this optional column checks that the build still succeeds without it.
  DropColumn("DICOMSERVERS", "TOMSTRING");
  AddServer(1, "A");
  AddServer(2, "B");
  settings_.WriteSetting("DICOMSettings", "DICOMLocalAE-B", "B_AE");
  ImageSystem& images = Images();
  images.BuildImageManager();
  ASSERT_EQ(Sources().size(), 2u) << ::testing::PrintToString(messages_.errors);
  // Neither setting: the workstation's name, never the store's "ERROR".
  EXPECT_EQ(dynamic_cast<DicomHandler*>(Sources()[0])->localAe, "KLINIK-PC");
  // With the column gone the handler holds "\\", unlike the "" that a NULL value gives in the test
  // above.
  EXPECT_EQ(dynamic_cast<DicomHandler*>(Sources()[0])->searchtomstring, "\\");
  EXPECT_EQ(dynamic_cast<DicomHandler*>(Sources()[1])->localAe, "B_AE");
  // A name a title cannot hold as it is: what it may hold, cut to 16.
  workstation_.localName = "RUM-Å 3 MOTTAGNINGEN-NORD";
  Images().BuildImageManager();
  // The Å and the spaces are dropped, leaving "RUM-3MOTTAGNINGEN-NORD", whose first 16 characters
  // are "RUM-3MOTTAGNINGE".
  EXPECT_EQ(dynamic_cast<DicomHandler*>(Sources()[0])->localAe, "RUM-3MOTTAGNINGE");

  workstation_.remoteSession = true;
  workstation_.localName = "TS-SERVER";
  // With the second switch set, a remote session still gives the local computer's name as the
  // title.
  Images({true, true, false}).BuildImageManager();
  EXPECT_EQ(dynamic_cast<DicomHandler*>(Sources()[0])->localAe, "TS-SERVER");
}

TEST_P(ImageCountTest, EmptyTablesInstallAManagerThatRereadsThemAtEveryCount) {
  ImageSystem& images = Images();
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 0);
  // A manager is installed even when there are no rows.
  EXPECT_NE(images.ImageManagerInstance(), nullptr);
  AddServer(1, "Late");
  // The new row is found because the empty list is built again at each count.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 0);
  EXPECT_EQ(Sources().size(), 1u);  // the empty list was built again
  // Each count makes one show and one hide.
  EXPECT_THAT(progress_, ElementsAre("show Hämtar bildinformation / Hämtar antal DICOM-bilder, vänta... / 1000000",
                                     "hide", "show Hämtar bildinformation / Hämtar antal DICOM-bilder, vänta... / 1000000",
                                     "hide"));
}

TEST_P(ImageCountTest, AMissingColumnEndsTheBuildWithItsMessage) {
  DropColumn("DICOMSERVERS", "GETOBJEKTAS");
  AddServer(1, "Broken");
  ImageSystem& images = Images();
  EXPECT_THROW(images.GetDicomImageCount("19121212-1212"), DicomError);
  // The failed build leaves no manager installed, and the error names the server row.
  EXPECT_EQ(images.ImageManagerInstance(), nullptr);
  ASSERT_EQ(messages_.errors.size(), 1u);
  EXPECT_THAT(messages_.errors[0], HasSubstr("An error occurred while connecting to DICOM-server Broken!\r\r"));
}

TEST_P(ImageCountTest, EachSourceIsAskedInItsFormAndAFailureCostsOneNotice) {
  // '2' makes this server be asked in both forms of the patient number, with and without the
  // hyphen.
  AddServer(1, "Both", ", PATIENTIDTYPE", ", '2'");
  AddServer(2, "Down");
  // The answer below fails for this address.
  db_->Exec("UPDATE DICOMSERVERS SET SERVERADDRESS = '127.0.0.9' WHERE LOPNR = 2");
  // With AUTOCONNECT 'F' this row is never queried: only three calls are recorded, none of them
  // for it.
  AddServer(3, "Manual", ", AUTOCONNECT, INCLUDEINMOVE", ", 'F', 'T'");
  ImageSystem& images = Images();
  dicom_.answer = [this](const DataSet& q) -> std::vector<DataSet> {
    if (dicom_.calls.back().host == "127.0.0.9") throw DicomError("did not answer within 10 s");
    DataSet patient;
    // Each patient-level answer is taken as that form's count: 3 with the hyphen and 2 without, 5
    // in all.
    patient.SetValue(0x00201204, q.GetValue(0x00100020).find('-') != std::string::npos ? "3" : "2", true);
    return {patient};
  };
  // Down's query fails after Both's two answers were added.
  EXPECT_EQ(images.GetDicomImageCount("191212121212"), 5);
  std::vector<std::string> asked;
  for (const auto& c : dicom_.calls) asked.push_back(c.query.GetValue(0x00100020));
  // Both's two forms come first, hyphen first, then Down's single query, which throws after it has
  // been recorded.
  EXPECT_THAT(asked, ElementsAre("19121212-1212", "191212121212", "19121212-1212"));
  ASSERT_EQ(messages_.notices.size(), 1u);
  // The notice names the host and remote AE and carries the error text.
  EXPECT_EQ(messages_.notices[0],
            "Det gick inte att ansluta till DICOM-servern: 127.0.0.9 - PACS\r\rdid not answer within 10 s\r\r"
            "Detta innebär att patienten kan ha fler bilder som inte syns just nu");
}

TEST_P(ImageCountTest, EachServerHasItsConfiguredTimeInAllForACount) {
  // Both forms, and queries down to the images: several associations for one count.
  AddServer(1, "Both", ", PATIENTIDTYPE, TAG_QUERYLEVEL", ", '2', 0");
  AddServer(2, "Other");
  // "7" seconds becomes the 7000 ms that every deadline below must total.
  settings_.WriteSetting("DICOMSettings", "DICOMTimeout", "7");
  ImageSystem& images = Images();
  images.GetDicomImageCount("19121212-1212");
  images.GetDicomImageCount("19121212-1212");
  // Per server and count one deadline, of the configured time, shared by all its queries.
  std::vector<Clock::time_point> deadlines;
  for (const auto& c : dicom_.calls) {
    EXPECT_EQ(c.deadlineTotal, Millis(7000));
    // Consecutive calls with the same end belong to one deadline, and a new end starts the next.
    if (deadlines.empty() || deadlines.back() != c.deadlineEnd) deadlines.push_back(c.deadlineEnd);
  }
  EXPECT_EQ(dicom_.calls.size(), 18u);  // per count: 2 forms x 3 levels, and 3 levels
  EXPECT_EQ(deadlines.size(), 4u) << "two servers, two counts";
}

TEST_P(ImageCountTest, AWaitGivenUpEndsTheCountWithoutANotice) {
  AddServer(1, "First");
  AddServer(2, "Second");
  ImageSystem& images = Images();
  // Every Find throws WorkAbandoned.
  dicom_.answer = [](const DataSet&) -> std::vector<DataSet> { throw dbtools::WorkAbandoned(); };
  // The exception passes out of the count unchanged rather than becoming a notice.
  EXPECT_THROW(images.GetDicomImageCount("19121212-1212"), dbtools::WorkAbandoned);
  EXPECT_EQ(dicom_.calls.size(), 1u);  // the second server is not asked
  EXPECT_THAT(messages_.notices, IsEmpty());
  EXPECT_EQ(progress_.back(), "hide");  // the progress request still ends
}

TEST_P(ImageCountTest, ServerQueriesByLevelAndFallback) {
  AddServer(1, "S");
  ImageSystem& images = Images();
  images.BuildImageManager();
  auto* server = dynamic_cast<DicomHandler*>(Sources()[0]);
  struct Case {
    const char* name;
    int querylevel, getAll;
    std::function<std::vector<DataSet>(const DataSet&)> answer;
    int expected;
    std::vector<std::string> levels;
  };
  // In the checked image count, 2 of its 4 objects are kept, and the secondary class is among
  // those dropped. At level 0, when every image is excluded, a second IMAGE query counts all 3
  // plainly. At level 2, study by study, each study costs one SERIES and one IMAGE query.
  const std::vector<Case> cases = {
      {"patient count 0 returns at once", 0, 0,
       [](const DataSet&) {
         DataSet p;
         p.SetValue(0x00201204, "0", true);
         return std::vector<DataSet>{p};
       },
       0, {"PATIENT"}},
      {"checked image count", 1, 0,
       [](const DataSet& q) {
         if (q.GetValue(0x00080052) != "IMAGE") return std::vector<DataSet>{};
         return std::vector<DataSet>{Object(kIntraoral, "IO"), Object(kIntraoral, ""),
                                     Object(kSecondary, "IO"), Object(kIntraoral, "MR")};
       },
       2, {"PATIENT", "IMAGE"}},
      {"Study Root alone: no patient level, no notice", 1, 0,
       [](const DataSet& q) {
         if (q.GetValue(0x00080052) == "PATIENT") throw QueryLevelUnavailable("Study Root alone");
         return std::vector<DataSet>{Object(kIntraoral, "IO")};
       },
       1, {"PATIENT", "IMAGE"}},
      {"level 0: plain image count when all are excluded", 0, 0,
       [](const DataSet& q) {
         if (q.GetValue(0x00080052) != "IMAGE") return std::vector<DataSet>{};
         return std::vector<DataSet>{Object("", ""), Object(kSecondary, "IO"), Object(kSecondary, "IO")};
       },
       3, {"PATIENT", "IMAGE", "IMAGE"}},
      {"level 1: nothing more", 1, 0, [](const DataSet&) { return std::vector<DataSet>{}; }, 0,
       {"PATIENT", "IMAGE"}},
      {"level 2, all at once, no study", 2, 1, [](const DataSet&) { return std::vector<DataSet>{}; }, 0,
       {"PATIENT", "IMAGE", "STUDY"}},
      {"level 2, study by study", 2, 0,
       [](const DataSet& q) {
         const std::string level = q.GetValue(0x00080052);
         if (level == "STUDY") {
           DataSet s1, s2;
           s1.SetValue(0x0020000D, "1.1", true);
           s2.SetValue(0x0020000D, "1.2", true);
           return std::vector<DataSet>{s1, s2};
         }
         if (level == "SERIES") {
           // The series tells the modality and class the image answers leave out.
           DataSet series = Object(kIntraoral, "IO");
           series.SetValue(0x0020000E, q.GetValue(0x0020000D) + ".9", true);
           return std::vector<DataSet>{series};
         }
         // Only the per-series image query carries (0008,103E), so the first IMAGE query gets
         // nothing here.
         if (level == "IMAGE" && q.HasElement(0x0008103E)) {
           DataSet bare;
           bare.SetValue(0x00080018, "x", true);
           // The bare answer takes the series' class and modality and counts. The other keeps its
           // own secondary class and does not. That makes one per study and two in all.
           return std::vector<DataSet>{bare, Object(kSecondary, "")};
         }
         return std::vector<DataSet>{};
       },
       2, {"PATIENT", "IMAGE", "STUDY", "SERIES", "IMAGE", "SERIES", "IMAGE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // querylevel and getAllObjectsAtOnce are set straight on the handler, and calls are cleared,
    // so each case sees only its own queries.
    server->querylevel = c.querylevel;
    server->getAllObjectsAtOnce = c.getAll;
    dicom_.calls.clear();
    dicom_.answer = c.answer;
    EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), c.expected);
    EXPECT_EQ(dicom_.Levels(), c.levels);
  }
  // Notices build up over all the cases, and none of them posts one, not even the case whose
  // patient level is unavailable.
  EXPECT_THAT(messages_.notices, IsEmpty());
}

TEST_P(ImageCountTest, AllAtOnceSendsEachListWithoutItsEmptyUids) {
  // TAG_QUERYLEVEL 2 with GETOBJEKTAS 1 asks for the studies, and then the series, each in one
  // query.
  AddServer(1, "S", ", TAG_QUERYLEVEL, GETOBJEKTAS", ", 2, 1");
  ImageSystem& images = Images();
  // Studies whose UIDs read as empty, alone or beside one that has a UID.
  for (const std::string& secondStudy : {std::string(), std::string("1.5")}) {
    SCOPED_TRACE(secondStudy);
    dicom_.calls.clear();
    dicom_.answer = [&](const DataSet& q) {
      const std::string level = q.GetValue(0x00080052);
      if (level == "STUDY") {
        DataSet second;
        second.SetValue(0x0020000D, secondStudy, true);
        // The first study is an empty DataSet, read as an empty UID and left out of the list.
        return std::vector<DataSet>{DataSet(), second};
      }
      if (level == "SERIES") {
        DataSet a, b;
        a.SetValue(0x0020000E, "2.1", true);
        // The trailing space is trimmed and the empty DataSet between is dropped, which gives
        // "2.1\\2.2".
        b.SetValue(0x0020000E, "2.2 ", true);
        return std::vector<DataSet>{a, DataSet(), b};
      }
      if (level == "IMAGE" && q.HasElement(0x0008103E))
        return std::vector<DataSet>{Object(kIntraoral, "IO"), Object(kSecondary, "IO")};
      return std::vector<DataSet>{};
    };
    // Only the intraoral object counts.
    EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 1);
    // The calls are PATIENT, IMAGE, STUDY, SERIES and one IMAGE query for the series list, in that
    // order.
    ASSERT_EQ(dicom_.calls.size(), 5u);
    // No UID at all: the empty key matches every study of the patient.
    EXPECT_EQ(dicom_.calls[3].query.GetValue(0x0020000D), secondStudy);
    // The series query also asks for the SOP class.
    EXPECT_TRUE(dicom_.calls[3].query.HasElement(0x00080016));
    EXPECT_EQ(dicom_.calls[4].query.GetValue(0x0020000E), "2.1\\2.2");
  }
}

TEST_P(ImageCountTest, ServerVersionIsAskedOnceOfOurOwnPacs) {
  // '5' marks this server as the one whose version is asked.
  AddServer(1, "Own", ", PATIENTIDTYPE", ", '5'");
  ImageSystem& images = Images();
  images.BuildImageManager();
  auto* server = dynamic_cast<DicomHandler*>(Sources()[0]);
  const struct {
    const char* reply;
    int version;
  } cases[] = {{"VORAZE version: 4.2.1 ", 421}, {"Something else", -1}, {"VORAZE version: x.1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Resetting Fversion to 0 makes the version be asked again in this case.
    server->Fversion = 0;
    dicom_.calls.clear();
    dicom_.answer = [&](const DataSet& q) {
      DataSet match;
      if (q.HasElement(0x00181020)) match.SetValue(0x00181020, c.reply, true);
      return std::vector<DataSet>{match};
    };
    images.GetDicomImageCount("19121212-1212");
    images.GetDicomImageCount("19121212-1212");
    EXPECT_EQ(server->Fversion, c.version);
    int versionQueries = 0;
    for (const auto& call : dicom_.calls) versionQueries += call.query.HasElement(0x00181020);
    // Two counts make only one version query, because the answer, or -1, is kept.
    EXPECT_EQ(versionQueries, 1);
  }
}

TEST_P(ImageCountTest, DirectoryCountsThePatientsFilesInBothForms) {
  // '2' counts both forms of the number.
  AddDirectory(1, "Dir", "C:\\Bilder", ", PATIENTIDTYPE", ", '2'");
  shell_.folders.insert("C:\\Bilder\\");
  // Files named without ".dcm", or with ".txt", are still opened; only the JPG is passed over.
  for (const char* f : {"C:\\Bilder\\a\\1.dcm", "C:\\Bilder\\a\\2", "C:\\Bilder\\b\\3.dcm",
                        "C:\\Bilder\\b\\4.dcm", "C:\\Bilder\\b\\photo.JPG", "C:\\Bilder\\b\\5.txt"})
    files_.AddFile(f);
  dicom_.files["C:\\Bilder\\a\\1.dcm"] = Object(kIntraoral, "IO", "19121212-1212");
  dicom_.files["C:\\Bilder\\a\\2"] = Object(kIntraoral, "IO", "191212121212");
  dicom_.files["C:\\Bilder\\b\\3.dcm"] = Object(kSecondary, "IO", "19121212-1212");  // excluded
  dicom_.files["C:\\Bilder\\b\\4.dcm"] = Object(kIntraoral, "IO", "19990101-0000");
  ImageSystem& images = Images();
  // The file written without separators counts in both calls.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 3);
  // Picture files are never opened.
  EXPECT_EQ(std::count(dicom_.loaded.begin(), dicom_.loaded.end(), "C:\\Bilder\\b\\photo.JPG"), 0);
  EXPECT_THAT(messages_.notices, IsEmpty());
  // Each file was opened once, although both forms were counted.
  EXPECT_EQ(dicom_.loaded.size(), 5u);
  EXPECT_EQ(std::set<std::string>(dicom_.loaded.begin(), dicom_.loaded.end()).size(), 5u);
  // Later counts, in another form too, open no file that did not change.
  dicom_.loaded.clear();
  auto* dir = dynamic_cast<DicomDirHandler*>(Sources()[0]);
  // Only the hyphen form is counted from now on.
  dir->PatientIdType = pidMedBindestreck;
  // This comes from kept results: 1.dcm and the file written without separators.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 2);
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 2);
  EXPECT_THAT(dicom_.loaded, IsEmpty());
  // A file written anew is read again; one locked for the moment is tried at every count.
  files_.SetStamp("C:\\Bilder\\b\\4.dcm", 100, 7);
  dicom_.files["C:\\Bilder\\b\\4.dcm"] = Object(kIntraoral, "IO", "19121212-1212");
  files_.AddFile("C:\\Bilder\\b\\6.dcm", 100, 7);
  dicom_.files["C:\\Bilder\\b\\6.dcm"] = Object(kIntraoral, "IO", "19121212-1212");
  dicom_.unreadable.insert("C:\\Bilder\\b\\6.dcm");
  // 1.dcm, 2 and the rewritten 4.dcm count; the locked 6.dcm does not, and no notice is posted.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 3);
  EXPECT_THAT(dicom_.loaded, ElementsAre("C:\\Bilder\\b\\4.dcm", "C:\\Bilder\\b\\6.dcm"));
  dicom_.unreadable.clear();
  // Now readable, 6.dcm counts as the fourth.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), 4);
  EXPECT_THAT(messages_.notices, IsEmpty());
}

// A folder of many files to read shows how far the reading has come, and lets the window answer
// between files: a count no longer wanted ends there, without a notice.
TEST_P(ImageCountTest, LongReadingsShowProgressAndCanBeGivenUp) {
  AddDirectory(1, "Dir", "C:\\Bilder");
  shell_.folders.insert("C:\\Bilder\\");
  // One file more than the threshold; the progress text below shows the total as 201.
  const size_t files = DicomDirHandler::kFilesShownInProgress + 1;
  for (size_t i = 0; i < files; ++i) {
    const std::string path = "C:\\Bilder\\" + std::to_string(i) + ".dcm";
    files_.AddFile(path);
    dicom_.files[path] = Object(kIntraoral, "IO", "19121212-1212");
  }
  struct GiveUpAfter : dbtools::Waiting {
    int turns = 0;
    int giveUpAt = 0;
    // Every turn is counted, and the 50th asks to give up.
    bool WhileWaiting() override { return ++turns == giveUpAt; }
  } waiting;
  waiting.giveUpAt = 50;
  ImageSystem& images = Images();
  {
    // Installs waiting for this scope only, so the next count runs without it.
    dbtools::ScopedWaiting scope(waiting);
    EXPECT_THROW(images.GetDicomImageCount("19121212-1212"), dbtools::WorkAbandoned);
  }
  // 49 files were read before the turn that gave up.
  EXPECT_EQ(dicom_.loaded.size(), 49u);
  EXPECT_THAT(messages_.notices, IsEmpty());
  // A general show and a reading show with the file count, each ended by its own hide.
  EXPECT_THAT(progress_, ElementsAre(std::string("show ") + kProgressCaption + " / " + kProgressStatus + " / 1000000",
                                     std::string("show ") + kProgressCaption +
                                         " / Läser DICOM-filer: 0 av 201, vänta... / 1000000",
                                     "hide", "hide"));
  // The next count reads only what the one given up did not.
  dicom_.loaded.clear();
  progress_.clear();
  // 201 - 49 = 152 files remain, no more than the threshold, so no reading progress appears. Only
  // those are opened, because the rest were kept from the count given up.
  EXPECT_EQ(images.GetDicomImageCount("19121212-1212"), static_cast<int>(files));
  EXPECT_EQ(dicom_.loaded.size(), files - 49);
  EXPECT_EQ(progress_.size(), 2u) << "152 files to read: no progress of the reading";
}

TEST_P(ImageCountTest, PatientSubdirectoryStyles) {
  db_->Exec("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
            "(1, '19121212-1212', 'Anna Maria Lisa', ' von Andersson '), "
            "(2, '19800101-2385', 'Åsa', 'Söderström'), "
            "(3, '19750505-1234', 'Märta-Öllegård', 'Lindström')");
  // SUBDIRSSTYLE 2 gives folders for surname, first name and birth date, in that order.
  AddDirectory(1, "Dir", "C:\\Bilder\\", ", SUBDIRSSTYLE", ", 2");
  ImageSystem& images = Images();
  images.BuildImageManager();
  auto* dir = dynamic_cast<DicomDirHandler*>(Sources()[0]);
  // Names are cut to eight characters, never inside one.
  const struct {
    const char* number;
    const char* folder;
  } cases[] = {
      {"191212121212", "vonAnde\\AnnaMar\\19121212"},
      {"19800101-2385", "Söderstr\\Åsa\\19800101"},
      {"197505051234", "Lindströ\\Märta-Öl\\19750505"},
      // A number that holds quotes is a value, never SQL: the lookup finds nobody and succeeds.
      {"1' OR '1'='1", "\\\\1' OR '1"},
  };
  // When nobody is found, both names stay empty, so the folder is two backslashes followed by the
  // number's first eight characters.
  for (const auto& c : cases) EXPECT_EQ(dir->PatientSubdirectory(c.number), c.folder) << c.number;
  EXPECT_THAT(messages_.errors, IsEmpty());
  dir->Subdirsstyle = 1;
  // Style 1 gives the trimmed number alone.
  EXPECT_EQ(dir->PatientSubdirectory(" 19121212-1212 "), "19121212-1212");
  dir->Subdirsstyle = 7;
  // An unknown style gives no folder.
  EXPECT_EQ(dir->PatientSubdirectory("19121212-1212"), "");
}

// Each test runs once per engine and is named after it.
INSTANTIATE_TEST_SUITE_P(Engines, ImageCountTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const auto& info) { return std::string(fakes::EngineName(info.param)); });

}  // namespace
}  // namespace dicom
