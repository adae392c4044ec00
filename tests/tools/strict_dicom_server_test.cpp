// The strict test server really is strict: without relational queries negotiated it refuses a
// query that leaves out a unique key above its level, and under Study Root a PATIENT-level one.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "dicom/association.h"
#include "strict_server.h"

namespace strictdicom {
namespace {

using namespace dicom;

Pdu Message(std::uint8_t context, const DataSet& set, bool command) {
  const Bytes bytes = EncodeImplicitLittleEndian(set);
  return PDataPdu{{Pdv{context, command, true, std::string(bytes.begin(), bytes.end())}}};
}

// The final status of one C-FIND of `identifier` over a new association.
std::uint16_t FinalStatus(const ServerConfig& config, const char* sopClass, bool askRelational,
                          const DataSet& identifier) {
  FindService service(config);
  AssociatePdu rq;
  rq.calledAe = config.aeTitle;
  rq.callingAe = "FLOATER";
  rq.contexts = {{1, sopClass, {kImplicitLittleEndian}, 0}};
  if (askRelational) rq.user.extended = {{sopClass, std::string(1, '\x01')}};
  bool finished = false;
  const auto accepted = service.Answer(rq, finished);
  if (finished || !std::holds_alternative<AssociatePdu>(accepted.at(0))) return 0xFFFF;
  DataSet command;
  command.SetValue(0x00000002, sopClass, true);
  command.SetValue(0x00000100, "32", true);
  command.SetValue(0x00000110, "1", true);
  command.SetValue(0x00000800, "1", true);
  service.Answer(Message(1, command, true), finished);
  const auto answers = service.Answer(Message(1, identifier, false), finished);
  const auto& last = std::get<PDataPdu>(answers.back()).items.at(0);
  return static_cast<std::uint16_t>(DecodeDataSet(last.data, Encoding{}).GetIntValue(0x00000900));
}

TEST(StrictDicomServer, KeepsToTheHierarchyUnlessRelationalQueriesWereNegotiated) {
  ServerConfig config;
  config.objects = SampleObjects();
  DataSet images;
  images.SetValue(0x00080052, "IMAGE", true);
  images.SetValue(0x00100020, "19121212-1212", true);
  images.SetValue(0x0020000D, "", true);
  images.SetValue(0x0020000E, "", true);
  DataSet patients;
  patients.SetValue(0x00080052, "PATIENT", true);
  patients.SetValue(0x00100020, "19121212-1212", true);
  const struct {
    const char* name;
    const char* sopClass;
    bool askRelational, serverRelational;
    const DataSet& identifier;
    std::uint16_t status;
  } cases[] = {
      {"image, relational asked and given", kPatientRootFind, true, true, images, 0x0000},
      {"image, relational not asked", kPatientRootFind, false, true, images, 0xA900},
      {"image, relational asked, server hierarchical", kStudyRootFind, true, false, images, 0xA900},
      {"patient level under Patient Root", kPatientRootFind, false, true, patients, 0x0000},
      {"patient level under Study Root", kStudyRootFind, true, true, patients, 0xA900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config.relational = c.serverRelational;
    EXPECT_EQ(FinalStatus(config, c.sopClass, c.askRelational, c.identifier), c.status);
  }
  // A class it is not configured for is not accepted.
  config.patientRoot = false;
  EXPECT_EQ(FinalStatus(config, kPatientRootFind, true, patients), 0xFFFF);
}

}  // namespace
}  // namespace strictdicom
#endif
