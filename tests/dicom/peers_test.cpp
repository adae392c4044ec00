// The C-FIND client and the count against real DICOM servers on 127.0.0.1: Orthanc and DCMTK's
// dcmqrscp as scripts/dicom-peers.sh starts them with the data of tools/dicomdata (skipped when
// they are not running, except under CI=true).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "dbtools/settings_store.h"
#include "dbtools/waiting.h"
#include "dicom/image_manager.h"
#include "fakes/fake_files.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_workstation.h"
#include "fakes/journal_schema.h"
#include "fakes/test_databases.h"

#ifndef _WIN32
#include "strict_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace dicom {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

struct Peer {
  std::string aet;
  int port = 0;
};

std::optional<Peer> PeerFromEnvironment(const char* aetVariable, const char* portVariable) {
  const char* aet = std::getenv(aetVariable);
  const char* port = std::getenv(portVariable);
  if (!aet || !port || !*aet || !*port) return std::nullopt;
  return Peer{aet, std::atoi(port)};
}

#define REQUIRE_PEER(peer, aetVariable, portVariable)                                    \
  const auto peer = PeerFromEnvironment(aetVariable, portVariable);                       \
  if (!peer) {                                                                           \
    if (fakes::RunningInCi()) FAIL() << portVariable << " is not set";                   \
    GTEST_SKIP() << portVariable << " is not set: the DICOM peers are not running";       \
  }

constexpr Millis kPeerTime{5000};

TEST(DicomPeers, OrthancAnswersEveryLevelTheCountAsks) {
  REQUIRE_PEER(orthanc, "FLOATER_ORTHANC_AET", "FLOATER_ORTHANC_PORT");
  NetworkToolkit network;
  DataSet patient;
  patient.SetValue(0x00080052, "PATIENT", true);
  patient.SetValue(0x00100020, "19121212-1212", true);
  patient.SetValue(0x0020000D, "", true);
  patient.SetValue(0x0020000E, "", true);
  patient.SetValueAt(0x0020, 0x1204, "", true);
  patient.SetValueAt(0x0010, 0x0010, "", true);
  const auto patients =
      network.Find(patient, "FLOATER", orthanc->aet, "127.0.0.1", orthanc->port, Deadline(kPeerTime));
  ASSERT_THAT(patients, SizeIs(1));
  EXPECT_EQ(patients[0].GetIntValue(0x00201204), 5);
  EXPECT_EQ(patients[0].GetValue(0x00100010), "Tolvansson^Tolvan");  // padding trimmed

  DataSet images;
  images.SetValue(0x00080052, "IMAGE", true);
  images.SetValue(0x00100020, "192003033038", true);
  images.SetValue(0x00080018, "", true);
  images.SetValue(0x00181020, "", true);
  const auto found =
      network.Find(images, "FLOATER", orthanc->aet, "127.0.0.1", orthanc->port, Deadline(kPeerTime));
  ASSERT_THAT(found, SizeIs(4));
  EXPECT_EQ(found[0].GetValue(0x00181020), "XraySuite 7.1");
}

TEST(DicomPeers, DcmqrscpRefusesAnImageQueryWithOnlyThePatientId) {
  REQUIRE_PEER(dcmqrscp, "FLOATER_DCMQRSCP_AET", "FLOATER_DCMQRSCP_PORT");
  NetworkToolkit network;
  DataSet studies;
  studies.SetValue(0x00080052, "STUDY", true);
  studies.SetValue(0x00100020, "19121212-1212", true);
  studies.SetValue(0x0020000D, "", true);
  EXPECT_THAT(network.Find(studies, "FLOATER", dcmqrscp->aet, "127.0.0.1", dcmqrscp->port,
                           Deadline(kPeerTime)),
              SizeIs(2));
  DataSet images;
  images.SetValue(0x00080052, "IMAGE", true);
  images.SetValue(0x00100020, "19121212-1212", true);
  images.SetValue(0x00080018, "", true);
  try {
    network.Find(images, "FLOATER", dcmqrscp->aet, "127.0.0.1", dcmqrscp->port, Deadline(kPeerTime));
    ADD_FAILURE() << "no error";
  } catch (const DicomError& e) {
    EXPECT_THAT(e.what(), HasSubstr("C-FIND failed with status 0x"));
  }
}

// dcmqrscp taking Study Root alone, hierarchically, drops the Patient ID of a query below STUDY
// level and answers for every patient: such a query is not sent. Level by level it answers.
TEST(DicomPeers, DcmqrscpOfStudyRootAloneIsAskedOnlyWhatItAnswersSoundly) {
  REQUIRE_PEER(qr, "FLOATER_DCMQRSCP_AET", "FLOATER_DCMQRSCP_STUDYROOT_PORT");
  NetworkToolkit network;
  auto find = [&](const std::string& level, const std::string& study, const std::string& series) {
    DataSet q;
    q.SetValue(0x00080052, level, true);
    q.SetValue(0x00100020, "19121212-1212", true);
    q.SetValue(0x0020000D, study, true);
    if (level != "STUDY") q.SetValue(0x0020000E, series, true);
    if (level == "IMAGE") q.SetValue(0x00080018, "", true);
    return network.Find(q, "FLOATER", qr->aet, "127.0.0.1", qr->port, Deadline(kPeerTime));
  };
  EXPECT_THROW(find("PATIENT", "", ""), QueryLevelUnavailable);
  EXPECT_THROW(find("IMAGE", "", ""), QueryLevelUnavailable);
  size_t images = 0;
  for (const DataSet& study : find("STUDY", "", "")) {
    const std::string studyUid = study.GetValue(0x0020000D);
    for (const DataSet& series : find("SERIES", studyUid, ""))
      images += find("IMAGE", studyUid, series.GetValue(0x0020000E)).size();
  }
  EXPECT_EQ(images, 5u);
}

// The image count over both servers from a journal database, as the floater runs it.
class PeerCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unavailable;
    db_ = fakes::TestDatabase::Create(fakes::DbEngine::Sqlite, unavailable);
    if (!db_) GTEST_SKIP() << unavailable;
    fakes::LoadJournalSchema(*db_);
    connection_.ConnectionString = db_->ConnectionString();
    connection_.Connect();
    connection_.BeginTrans();
    toolkitQuery_.SetConnection(&connection_);
    toolkit_.ToolkitQuery = &toolkitQuery_;
    settings_.WriteSetting("DICOMSettings", "DICOMLocalAE", "FLOATER");
    // Every SOP class and modality of the servers' data counts.
    int n = 0;
    for (const char* uid : {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.88.11",
                            "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.1.3",
                            "1.2.840.10008.5.1.4.1.1.11.1"})
      db_->Exec("INSERT INTO DICOMSOPCLASSES (LOPNR, SOPCLASSUID) VALUES (" + std::to_string(++n) + ", '" + uid + "')");
    for (const char* modality : {"CT", "SR", "IO", "PR", "PX"})
      db_->Exec("INSERT INTO DICOMMODALITIES (LOPNR, MODALITY) VALUES (" + std::to_string(++n) + ", '" + modality + "')");
  }
  void AddServer(int lopnr, const std::string& ae, int port, const std::string& idType,
                 int queryLevel = 0) {
    db_->Exec("INSERT INTO DICOMSERVERS (LOPNR, SERVERNAMN, REMOTEAE, SERVERADDRESS, SERVERPORT, "
              "PATIENTIDTYPE, TAG_QUERYLEVEL) VALUES (" + std::to_string(lopnr) + ", 'S" +
              std::to_string(lopnr) + "', '" + ae + "', '127.0.0.1', " + std::to_string(port) +
              ", '" + idType + "', " + std::to_string(queryLevel) + ")");
  }
  // The count as the floater runs it, each server having `serverTime` in all.
  std::int32_t Count(const std::string& personnr, Millis serverTime = kPeerTime) {
    ImageSystem images(ImagePorts{toolkit_, settings_, workstation_, messages_, files_, shell_,
                                  network_, {}, {}},
                       DicomSwitches{true, false, false});
    images.dicomTimeout = serverTime;
    return images.GetDicomImageCount(personnr);
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  dbtools::Connection connection_{"Database1", "Test"};
  dbtools::TNxAdoQuery toolkitQuery_;
  fakes::FakeMessages messages_;
  dbtools::DatabaseToolkit toolkit_{messages_};
  fakes::FakeRegistry registry_;
  dbtools::SettingsStore settings_{registry_, [] { return std::string("C:\\Tovald\\"); }};
  fakes::FakeWorkstation workstation_;
  fakes::FakeFiles files_;
  fakes::FakeShell shell_;
  NetworkToolkit network_;
};

TEST_F(PeerCountTest, OrthancCountsAtPatientLevelAndDcmqrscpLevelByLevel) {
  REQUIRE_PEER(orthanc, "FLOATER_ORTHANC_AET", "FLOATER_ORTHANC_PORT");
  REQUIRE_PEER(dcmqrscp, "FLOATER_DCMQRSCP_AET", "FLOATER_DCMQRSCP_PORT");
  AddServer(1, orthanc->aet, orthanc->port, "0");
  EXPECT_EQ(Count("191212121212"), 5);  // asked with hyphen
  EXPECT_EQ(Count("19200303-3038"), 0);  // stored without hyphen on the server
  db_->Exec("UPDATE DICOMSERVERS SET PATIENTIDTYPE = '2'");
  EXPECT_EQ(Count("19200303-3038"), 4);
  EXPECT_EQ(Count("19121212-1212"), 5);
  EXPECT_TRUE(messages_.notices.empty());
  // dcmqrscp leaves out (0020,1204), finds no image with universal study and series keys, and
  // answers series without their SOP class, so study by study every series is left out: it
  // counts nothing, and says nothing.
  AddServer(2, dcmqrscp->aet, dcmqrscp->port, "0", 2);
  EXPECT_EQ(Count("19121212-1212"), 5);
  EXPECT_TRUE(messages_.notices.empty());
}

TEST_F(PeerCountTest, DcmqrscpOfStudyRootAloneGivesANoticeNotEveryPatientsImages) {
  REQUIRE_PEER(qr, "FLOATER_DCMQRSCP_AET", "FLOATER_DCMQRSCP_STUDYROOT_PORT");
  AddServer(1, qr->aet, qr->port, "0");
  // Sent, the image query with the patient id alone would count all 9 objects of both patients.
  EXPECT_EQ(Count("19121212-1212"), 0);
  ASSERT_THAT(messages_.notices, SizeIs(1));
  EXPECT_THAT(messages_.notices[0], HasSubstr("needs the Study Instance UID"));
}

#ifndef _WIN32
// A server that keeps to the letter of the query rules, loaded with tools/dicomdata's objects,
// counts what Orthanc counts (5 and 4); what it cannot answer ends its turn with a notice.
TEST_F(PeerCountTest, AStrictServerCountsAsTheLenientOnes) {
  const struct {
    const char* name;
    bool patientRoot, relational, patientCounts;
    std::uint16_t finalStatus;
    const char* calledAe;
    int first, second;
    const char* notice;
  } cases[] = {
      {"Study Root alone", false, true, true, 0x0000, "STRICTQR", 5, 4, nullptr},
      {"relational only when negotiated", true, true, false, 0x0000, "STRICTQR", 5, 4, nullptr},
      {"every query ending with a warning", true, true, false, 0xB000, "STRICTQR", 5, 4, nullptr},
      {"hierarchical only", true, false, false, 0x0000, "STRICTQR", 0, 0, "status 0xA900"},
      {"another called AE title", true, true, true, 0x0000, "PACS", 0, 0,
       "Servern känner inte igen den anropade AE-titeln"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    strictdicom::ServerConfig config;
    config.objects = strictdicom::SampleObjects();
    config.patientRoot = c.patientRoot;
    config.relational = c.relational;
    config.patientCounts = c.patientCounts;
    config.finalStatus = c.finalStatus;
    strictdicom::Server server(config);
    db_->Exec("DELETE FROM DICOMSERVERS");
    AddServer(1, c.calledAe, server.Port(), "2");  // with hyphen, then without
    messages_.notices.clear();
    EXPECT_EQ(Count("19121212-1212"), c.first);
    EXPECT_EQ(Count("19200303-3038"), c.second);
    if (!c.notice) {
      EXPECT_THAT(messages_.notices, SizeIs(0));
    } else {
      ASSERT_THAT(messages_.notices, SizeIs(2));  // one for each count
      EXPECT_THAT(messages_.notices[0], HasSubstr(c.notice));
    }
  }
}

// Accepted by the kernel's backlog, never read: the server that stops answering.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      ADD_FAILURE() << "no silent server";
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(listener_); }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
};

// Gives the work up on its third call.
class GivingUp : public dbtools::Waiting {
 public:
  bool WhileWaiting() override { return ++calls >= 3; }
  int calls = 0;
};

TEST_F(PeerCountTest, AServerThatNeverAnswersCostsItsTimeInAllAndOneNotice) {
  SilentServer silent;
  AddServer(1, "SILENT", silent.Port(), "0");
  EXPECT_EQ(Count("19121212-1212", Millis(500)), 0);
  ASSERT_THAT(messages_.notices, SizeIs(1));
  EXPECT_THAT(messages_.notices[0], HasSubstr("did not answer within 500 ms"));
}

TEST_F(PeerCountTest, AWaitGivenUpOnASilentServerEndsTheCountWithoutANotice) {
  SilentServer silent;
  AddServer(1, "SILENT", silent.Port(), "0");
  GivingUp waiting;
  const dbtools::ScopedWaiting scope(waiting);
  // A minute would be spent without the Waiting: it ends at the first "give up".
  EXPECT_THROW(Count("19121212-1212", Millis(60000)), dbtools::WorkAbandoned);
  EXPECT_EQ(waiting.calls, 3);
  EXPECT_THAT(messages_.notices, SizeIs(0));
}
#endif

}  // namespace
}  // namespace dicom
