// PDUs against golden bytes, and the C-FIND requester against a server in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "dbtools/waiting.h"
#include "dicom/association.h"
#include "dicom/pdu.h"
#include "fakes/fake_dicom_transport.h"

namespace dicom {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests the DICOM upper-layer PDU codec against hand-built byte strings and drives
// FindOverAssociation through a scripted in-memory transport. The helpers Item and WholePdu build
// the expected bytes. AnswerQueriesWith, Params, Query and Match set up the fake server and query.
// Each CFind test configures a FakeDicomTransport (reply hook, matches, final status, limits),
// runs one query, and checks the returned data sets, the error text, and the PDUs written
// (`written`, `writeSizes`). The last test checks that a socket transport gives up on a name
// lookup when the deadline passes and leaves the lookup thread to finish on its own.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds a sub-item: type byte, a zero byte, the content length as 16 bits big-endian, then the
// content. For example, Item(0x52, "1.2.3") gives 52 00 00 05 "1.2.3". Only the low 16 bits of the
// size are kept, so callers keep content under 65536 bytes.
std::string Item(char type, const std::string& content) {
  return std::string{type, '\0', char(content.size() >> 8), char(content.size() & 0xFF)} + content;
}

// Builds a whole PDU: type byte, a zero byte, the body length as 32 bits big-endian, then the
// body. The six-byte header is why PDU limits below are checked as body size plus 6.
std::string WholePdu(char type, const std::string& body) {
  const auto n = body.size();
  return std::string{type, '\0', char(n >> 24), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)} + body;
}

TEST(Pdu, AssociateRequestMatchesGoldenBytes) {
  AssociatePdu rq;
  rq.calledAe = "ORTHANC";
  rq.callingAe = "FLOATER";
  rq.contexts = {{1, kPatientRootFind, {kImplicitLittleEndian}, 0}};
  rq.user = {65536, "1.2.3", "V1", {{"1.2.4", std::string(1, '\x01')}}};
  // Body layout: four leading bytes, the called and calling AE titles each blank-padded to 16
  // bytes, 32 zero bytes, then the items. The 0x20 item starts with context id 1 and three zero
  // bytes. The 0x51 sub-item holds 65536 as 00 01 00 00. The 0x56 entry puts the UID length (00 05
  // for "1.2.4") before the UID and its one info byte.
  const std::string body =
      std::string("\x00\x01\x00\x00", 4) + "ORTHANC         " + "FLOATER         " +
      std::string(32, '\0') + Item(0x10, "1.2.840.10008.3.1.1.1") +
      Item(0x20, std::string("\x01\0\0\0", 4) + Item(0x30, "1.2.840.10008.5.1.4.1.2.1.1") +
                     Item(0x40, "1.2.840.10008.1.2")) +
      Item(0x50, Item(0x51, std::string("\x00\x01\x00\x00", 4)) + Item(0x52, "1.2.3") + Item(0x55, "V1") +
                     Item(0x56, std::string("\x00\x05", 2) + "1.2.4" + "\x01"));
  // Only the low 16 bits of the length are written, with the upper two bytes zero, which is enough
  // because this body is far below 65536 bytes.
  const std::string expected =
      std::string("\x01\x00", 2) + std::string{char(0), char(0), char(body.size() >> 8), char(body.size() & 0xFF)} + body;
  EXPECT_EQ(Str(EncodePdu(rq)), expected);
  // Decoding the golden bytes must give back the fields that were set, including the single
  // extended-negotiation entry.
  const auto back = std::get<AssociatePdu>(DecodePdu(expected));
  EXPECT_EQ(back.calledAe, "ORTHANC");
  EXPECT_EQ(back.contexts.at(0).abstractSyntax, kPatientRootFind);
  EXPECT_EQ(back.user.maxPduLength, 65536u);
  ASSERT_EQ(back.user.extended.size(), 1u);
  EXPECT_EQ(back.user.extended[0].sopClassUid, "1.2.4");
  EXPECT_EQ(back.user.extended[0].info, "\x01");
}

TEST(Pdu, SmallPdusMatchGoldenBytes) {
  const struct {
    const char* name;
    Pdu pdu;
    std::string bytes;
  } cases[] = {
      {"P-DATA", PDataPdu{{Pdv{3, true, true, "ab"}}},
       std::string("\x04\x00\x00\x00\x00\x08\x00\x00\x00\x04\x03\x03" "ab", 14)},
      {"release rq", ReleasePdu{false}, std::string("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10)},
      {"release rp", ReleasePdu{true}, std::string("\x06\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10)},
      {"abort", AbortPdu{2, 6}, std::string("\x07\x00\x00\x00\x00\x04\x00\x00\x02\x06", 10)},
      {"reject", AssociateRjPdu{1, 1, 7}, std::string("\x03\x00\x00\x00\x00\x04\x00\x01\x01\x07", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(EncodePdu(c.pdu)), c.bytes);
    // Decoding and encoding again must give the same bytes, so decoding loses nothing these
    // encodings carry.
    EXPECT_EQ(Str(EncodePdu(DecodePdu(c.bytes))), c.bytes);
  }
}

TEST(Pdu, MalformedPdusRaise) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short header", std::string("\x04\x00\x00", 3)},
      {"unknown type", std::string("\x09\x00\x00\x00\x00\x00", 6)},
      {"length mismatch", std::string("\x05\x00\x00\x00\x00\x09\x00\x00\x00\x00", 10)},
      {"pdv past end", std::string("\x04\x00\x00\x00\x00\x06\x00\x00\x00\x09\x01\x03", 12)},
      {"pdv too short", std::string("\x04\x00\x00\x00\x00\x05\x00\x00\x00\x01\x01", 11)},
      {"huge length", std::string("\x04\x00\x7f\xff\xff\xff", 6)},
      // One byte beyond what we announce and a PDU and PDV header more.
      {"longer than announced", std::string("\x04\x00\x00\x01\x00\x0d", 6) + std::string(65549, '\0')},
      {"extended negotiation cut",
       WholePdu(0x02, std::string(68, '\0') + Item(0x50, Item(0x56, std::string("\x00\x09", 2) + "1.2")))},
      {"associate cut", std::string("\x02\x00\x00\x00\x00\x04\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodePdu(c.bytes), DicomError);
  }
  // The longest we take: a peer counting only its data in our limit.
  const std::string longest = WholePdu(0x04, std::string("\x00\x01\x00\x08\x01\x03", 6) + std::string(65542, 'x'));
  EXPECT_EQ(std::get<PDataPdu>(DecodePdu(longest)).items.at(0).data.size(), 65542u);
}

TEST(Pdu, RejectAndAbortReasonsInWords) {
  const struct {
    Pdu pdu;
    const char* words;
  } cases[] = {
      {AssociateRjPdu{1, 1, 3}, "avvisade anslutningen (permanent): Servern känner inte igen den anropande AE-titeln (result 1, source 1, reason 3)"},
      {AssociateRjPdu{1, 1, 7}, "känner inte igen den anropade AE-titeln"},
      {AssociateRjPdu{2, 3, 1}, "(tillfälligt): Servern är tillfälligt överbelastad"},
      {AssociateRjPdu{1, 1, 9}, "Okänt skäl (result 1, source 1, reason 9)"},
      {AbortPdu{2, 2}, "avbröt anslutningen: Oväntad PDU (source 2, reason 2)"},
      {AbortPdu{0, 0}, "avbröt anslutningen (source 0, reason 0)"},
  };
  for (const auto& c : cases) {
    // Each text is matched only as a substring. The rejection text gives the permanence, a phrase
    // for the reason, and always the raw result, source and reason numbers. An unknown reason (9)
    // falls back to a generic phrase. An abort with reason 0 carries no reason phrase, only the
    // numbers.
    const std::string text = std::holds_alternative<AbortPdu>(c.pdu) ? AbortText(std::get<AbortPdu>(c.pdu))
                                                                      : RejectText(std::get<AssociateRjPdu>(c.pdu));
    EXPECT_THAT(text, HasSubstr(c.words));
  }
}

// A match as the fake server returns it, carrying an instance UID and the same patient id the
// query asks for.
DataSet Match(const std::string& sopInstance) {
  DataSet set;
  set.SetValue(0x00080018, sopInstance, true);
  set.SetValue(0x00100020, "19121212-1212", true);
  return set;
}

// A P-DATA of one whole command.
PDataPdu Command(const DataSet& command) {
  // A single PDV with context 1, flagged as a command and as the last fragment, so the requester
  // reads it as a complete command message.
  const Bytes bytes = EncodeImplicitLittleEndian(command);
  return PDataPdu{{Pdv{1, true, true, std::string(bytes.begin(), bytes.end())}}};
}

// A server that accepts, calls `onQuery` when a query's identifier has come, and releases.
void AnswerQueriesWith(fakes::FakeDicomTransport& t, std::function<void()> onQuery) {
  // Captures `t` by reference, so the transport must outlive any use of `answer`. Associate
  // requests are echoed back accepted, with their contexts unchanged. A P-DATA calls onQuery only
  // once its final PDV is the last fragment of a non-command, which means the identifier has fully
  // arrived. Release requests get a release reply, and every other PDU gets no reply.
  t.answer = [&t, onQuery](const Pdu& pdu) {
    if (const auto* rq = std::get_if<AssociatePdu>(&pdu)) {
      AssociatePdu ac = *rq;
      ac.accept = true;
      t.Reply(ac);
    } else if (const auto* data = std::get_if<PDataPdu>(&pdu)) {
      if (!data->items.empty() && !data->items.back().command && data->items.back().last) onQuery();
    } else if (std::holds_alternative<ReleasePdu>(pdu)) {
      t.Reply(ReleasePdu{true});
    }
  };
}

AssociationParams Params() {
  // Calling AE, called AE, host, port and a 10-second deadline. Tests change single fields from
  // this base.
  return {"FLOATER", "ORTHANC", "127.0.0.1", 4242, Deadline(Millis(10000))};
}

DataSet Query() {
  DataSet q;
  // An image-level query keyed on patient id. The UnderStudyRoot test relies on it having no study
  // key.
  q.SetValue(0x00080052, "IMAGE", true);
  q.SetValue(0x00100020, "19121212-1212", true);
  return q;
}

TEST(CFind, PendingResponsesGiveOneDataSetEachAndTheAssociationIsReleased) {
  fakes::FakeDicomTransport t;
  t.matches = [](const DataSet&) { return std::vector<DataSet>{Match("1.1"), Match("1.2")}; };
  // Five-byte reads make every PDU span several reads, so the requester has to reassemble PDUs
  // across reads.
  t.readChunk = 5;  // PDUs arrive cut into small pieces
  const auto found = FindOverAssociation(t, Params(), Query());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].GetValue(0x00080018), "1.1");
  EXPECT_EQ(found[1].GetValue(0x00080018), "1.2");
  ASSERT_EQ(t.queries.size(), 1u);
  EXPECT_EQ(t.queries[0].GetValue(0x00100020), "19121212-1212");
  EXPECT_EQ(t.connectedTo, "127.0.0.1:4242");
  // Request, command, identifier, release: each PDU one write.
  ASSERT_EQ(t.written.size(), 4u);
  const auto& rq = std::get<AssociatePdu>(t.written[0]);
  EXPECT_EQ(rq.callingAe, "FLOATER");
  EXPECT_EQ(rq.calledAe, "ORTHANC");
  EXPECT_EQ(rq.user.implementationClassUid, kImplementationClassUid);
  EXPECT_EQ(rq.user.maxPduLength, kOurMaxPduLength);
  // Both query classes are offered, one per presentation context, with implicit little endian as
  // the only transfer syntax.
  ASSERT_EQ(rq.contexts.size(), 2u);
  EXPECT_EQ(rq.contexts[0].abstractSyntax, kPatientRootFind);
  EXPECT_EQ(rq.contexts[1].abstractSyntax, kStudyRootFind);
  EXPECT_THAT(rq.contexts[1].transferSyntaxes, ElementsAre(kImplicitLittleEndian));
  // The fourth write is a release request, not a reply, and the transport is closed after the
  // release.
  EXPECT_FALSE(std::get<ReleasePdu>(t.written[3]).reply);
  EXPECT_TRUE(t.closed);
}

TEST(CFind, IdentifierLargerThanThePeersPduIsSplit) {
  fakes::FakeDicomTransport t;
  // With the peer limiting PDUs to 16 bytes, the 40-byte value forces the identifier to be split
  // over several P-DATA PDUs, which the fake reassembles into one query.
  t.maxPduLength = 16;
  DataSet q = Query();
  q.SetValue(0x0020000E, std::string(40, '1'), true);
  FindOverAssociation(t, Params(), q);
  ASSERT_EQ(t.queries.size(), 1u);
  EXPECT_EQ(t.queries[0].GetValue(0x0020000E), std::string(40, '1'));
  // After the request, no PDU body beyond the peer's limit.
  for (size_t i = 1; i < t.writeSizes.size(); ++i) EXPECT_LE(t.writeSizes[i], 16u + 6u);
  EXPECT_GT(t.written.size(), 6u);
}

TEST(CFind, FailuresRaiseWithTheirReasonAndAbort) {
  using fakes::FakeDicomTransport;
  const struct {
    const char* name;
    std::function<void(FakeDicomTransport&)> setUp;
    const char* message;
    bool abortSent;
  } cases[] = {
      {"refused", [](FakeDicomTransport& t) { t.connectError = "Cannot connect to 127.0.0.1:4242: refused"; },
       "refused", false},
      {"rejected",
       [](FakeDicomTransport& t) { t.answer = [&t](const Pdu&) { t.Reply(AssociateRjPdu{1, 1, 7}); }; },
       "Servern känner inte igen den anropade AE-titeln (result 1, source 1, reason 7)", false},
      {"silent", [](FakeDicomTransport& t) { t.answer = [](const Pdu&) {}; }, "did not answer", true},
      {"aborted at once",
       [](FakeDicomTransport& t) { t.answer = [&t](const Pdu&) { t.Reply(AbortPdu{2, 0}); }; },
       "DICOM-servern avbröt anslutningen", false},
      {"closed", [](FakeDicomTransport& t) { t.answer = [&t](const Pdu&) { t.ReplyBytes(""); }; },
       "closed the connection", true},
      {"failure status", [](FakeDicomTransport& t) { t.finalStatus = 0xC000; }, "status 0xC000", true},
      {"no context",
       [](FakeDicomTransport& t) {
         t.answer = [&t](const Pdu& pdu) {
           if (!std::holds_alternative<AssociatePdu>(pdu)) return;
           AssociatePdu ac = std::get<AssociatePdu>(pdu);
           ac.accept = true;
           // Result 3 on every context leaves no context accepted, even though the association
           // itself is accepted.
           for (auto& pc : ac.contexts) pc.result = 3;
           t.Reply(ac);
         };
       },
       "accepted neither", true},
      {"answer to another message",
       [](FakeDicomTransport& t) {
         // The requester's first message is numbered 1, so a response to message 7 is refused.
         AnswerQueriesWith(t, [&t] { t.Reply(Command(fakes::FindResponse(kStatusSuccess, false, 7))); });
       },
       "C-FIND response to message 7, expected 1", true},
      {"PDU out of turn",
       [](FakeDicomTransport& t) { AnswerQueriesWith(t, [&t] { t.Reply(ReleasePdu{true}); }); },
       "Unexpected PDU", true},
      {"PDU longer than announced",
       [](FakeDicomTransport& t) {
         // Only a header announcing 65549 bytes is sent, and that alone must be refused against
         // the 65536-byte limit.
         AnswerQueriesWith(t, [&t] { t.ReplyBytes(std::string("\x04\x00\x00\x01\x00\x0d", 6)); });
       },
       "exceeds the 65536 bytes we accept", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDicomTransport t;
    c.setUp(t);
    try {
      FindOverAssociation(t, Params(), Query());
      ADD_FAILURE() << "no error";
    } catch (const DicomError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // Checked even when the call threw, so each case shows whether the failure path sent an abort.
    const bool abortSent = !t.written.empty() && std::holds_alternative<AbortPdu>(t.written.back());
    EXPECT_EQ(abortSent, c.abortSent);
  }
}

TEST(CFind, AnOutOfTurnPduIsAnsweredByAnAbortNamingIt) {
  fakes::FakeDicomTransport t;
  // A release reply arriving instead of a C-FIND response is out of turn.
  AnswerQueriesWith(t, [&t] { t.Reply(ReleasePdu{true}); });
  EXPECT_THROW(FindOverAssociation(t, Params(), Query()), DicomError);
  const auto& abort = std::get<AbortPdu>(t.written.back());
  // The abort must carry source 2 and reason 2, the same pair whose text reads as an unexpected
  // PDU in the earlier test.
  EXPECT_EQ(abort.source, 2);
  EXPECT_EQ(abort.reason, 2);  // unexpected PDU
}

TEST(CFind, MatchesBeyondTheLimitEndTheQueryWithAnError) {
  AssociationParams params = Params();
  params.maxMatches = 3;
  // Exactly maxMatches results are returned normally. One more ends the query with an error and an
  // abort instead of returning a truncated list.
  for (const size_t count : {3, 4}) {
    SCOPED_TRACE(count);
    fakes::FakeDicomTransport t;
    t.matches = [count](const DataSet&) { return std::vector<DataSet>(count, Match("1")); };
    if (count == 3) {
      EXPECT_EQ(FindOverAssociation(t, params, Query()).size(), 3u);
      continue;
    }
    try {
      FindOverAssociation(t, params, Query());
      ADD_FAILURE() << "no error";
    } catch (const DicomError& e) {
      EXPECT_THAT(e.what(), HasSubstr("fler än 3 träffar"));
    }
    EXPECT_TRUE(std::holds_alternative<AbortPdu>(t.written.back()));
  }
}

TEST(CFind, SuccessCancelAndWarningsEndTheQueryWithItsMatches) {
  const struct {
    std::uint16_t status;
    bool matches;
  } cases[] = {{0x0000, true}, {0xFE00, true}, {0x0001, true}, {0xB000, true}, {0xB007, true},
               {0xA700, false}, {0xA900, false}, {0xC000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fakes::FakeDicomTransport t;
    t.matches = [](const DataSet&) { return std::vector<DataSet>{Match("1.1"), Match("1.2")}; };
    t.finalStatus = c.status;
    if (c.matches) EXPECT_EQ(FindOverAssociation(t, Params(), Query()).size(), 2u);
    else EXPECT_THROW(FindOverAssociation(t, Params(), Query()), DicomError);
  }
}

TEST(CFind, UnusableAeTitlesAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* calling;
    const char* called;
    const char* message;
  } cases[] = {
      {"", "ORTHANC", "Den anropande AE-titeln \"\" är tom"},
      {"    ", "ORTHANC", "är tom"},
      {"FLOATER", "ABCDEFGHIJKLMNOPQ", "Den anropade AE-titeln \"ABCDEFGHIJKLMNOPQ\" är längre än 16 tecken"},
      {"FLO\\ATER", "ORTHANC", "inte får ha"},
      {"ÅSA", "ORTHANC", "inte får ha"},
      {"FLOATER", "OR\tTHANC", "inte får ha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calling + std::string(" ") + c.called);
    fakes::FakeDicomTransport t;
    AssociationParams params = Params();
    params.callingAe = c.calling;
    params.calledAe = c.called;
    try {
      FindOverAssociation(t, params, Query());
      ADD_FAILURE() << "no error";
    } catch (const DicomError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(t.connectedTo, "");
  }
  // Blanks around a title do not count; sixteen characters are allowed.
  fakes::FakeDicomTransport t;
  AssociationParams params = Params();
  // Surrounding blanks are trimmed before length and content checks and are not sent, while a
  // 16-character title is still accepted.
  params.callingAe = " FLOATER ";
  params.calledAe = "ABCDEFGHIJKLMNOP";
  FindOverAssociation(t, params, Query());
  EXPECT_EQ(std::get<AssociatePdu>(t.written.at(0)).callingAe, "FLOATER");
}

TEST(CFind, RelationalQueriesAreOfferedForBothClassesAndTheAnswerRead) {
  for (const bool agreed : {true, false}) {
    SCOPED_TRACE(agreed);
    fakes::FakeDicomTransport t;
    t.relational = agreed;
    // Drives Association directly: Request negotiates, then Release ends it, with no query in
    // between.
    Association association(t, Params());
    association.Request();
    const auto& rq = std::get<AssociatePdu>(t.written.at(0));
    ASSERT_EQ(rq.user.extended.size(), 2u);
    EXPECT_EQ(rq.user.extended[0].sopClassUid, kPatientRootFind);
    EXPECT_EQ(rq.user.extended[1].sopClassUid, kStudyRootFind);
    // Each class is offered relational queries with the single info byte 0x01. Relational then
    // reports what the fake agreed to for each class.
    for (const auto& offer : rq.user.extended) EXPECT_EQ(offer.info, "\x01");
    EXPECT_EQ(association.Relational(kPatientRootFind), agreed);
    EXPECT_EQ(association.Relational(kStudyRootFind), agreed);
    association.Release();
  }
}

TEST(CFind, UnderStudyRootAloneOnlyQueriesItCanAnswerGoOut) {
  fakes::FakeDicomTransport t;
  // The fake refuses the Patient Root context, so only the Study Root context is usable.
  t.patientRoot = false;
  DataSet patient;
  patient.SetValue(0x00080052, "PATIENT", true);
  // A patient-level query cannot be asked under Study Root. It throws QueryLevelUnavailable after
  // a release, not an abort, and no query reaches the server.
  EXPECT_THROW(FindOverAssociation(t, Params(), patient), QueryLevelUnavailable);
  // Nothing asked; the association ended politely.
  EXPECT_TRUE(t.queries.empty());
  EXPECT_TRUE(std::holds_alternative<ReleasePdu>(t.written.back()));
  // Other levels go under Study Root.
  t.written.clear();
  FindOverAssociation(t, Params(), Query());
  ASSERT_EQ(t.queries.size(), 1u);
  const auto& command = std::get<PDataPdu>(t.written.at(1)).items.at(0);
  // Study Root was offered second and got context id 3. The command's affected class UID matches
  // it.
  EXPECT_EQ(command.contextId, 3);
  EXPECT_EQ(DecodeDataSet(command.data, Encoding{}).GetValue(0x00000002), kStudyRootFind);
  // Without relational queries an image query needs its study: the patient id alone is not a
  // key at that level of Study Root.
  t.relational = false;
  t.queries.clear();
  // Without relational queries, an image query keyed only on patient id is refused. Adding the
  // study instance UID makes it answerable.
  EXPECT_THROW(FindOverAssociation(t, Params(), Query()), QueryLevelUnavailable);
  DataSet inStudy = Query();
  inStudy.SetValue(0x0020000D, "1.2.3", true);
  FindOverAssociation(t, Params(), inStudy);
  EXPECT_EQ(t.queries.size(), 1u);
}

class GiveUp : public dbtools::Waiting {
 public:
  // Always asks to give up, so the first wait inside the query stops it.
  bool WhileWaiting() override { return true; }
};

TEST(CFind, AWaitGivenUpAbortsTheAssociationAndPassesUnchanged) {
  fakes::FakeDicomTransport t;
  t.answer = [&t](const Pdu& pdu) {
    if (!std::holds_alternative<AssociatePdu>(pdu)) return;  // silent after accepting
    AssociatePdu ac = std::get<AssociatePdu>(pdu);
    ac.accept = true;
    t.Reply(ac);
  };
  GiveUp giveUp;
  // Installs giveUp for this scope, so waits inside FindOverAssociation consult it.
  const dbtools::ScopedWaiting scope(giveUp);
  // The WorkAbandoned exception reaches the caller as it is, not wrapped in DicomError, after an
  // abort is written and the transport is closed.
  EXPECT_THROW(FindOverAssociation(t, Params(), Query()), dbtools::WorkAbandoned);
  ASSERT_FALSE(t.written.empty());
  EXPECT_TRUE(std::holds_alternative<AbortPdu>(t.written.back()));
  EXPECT_TRUE(t.closed);
}

// A resolver that answers only when told to, as a name server that does not answer.
struct StuckResolver {
  // Guards released and finished. The test and the lookup thread touch these only under this lock.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false, finished = false;
  std::vector<std::string> Resolve() {
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks until the test sets released. It then sets finished and wakes the test that is
    // waiting for it.
    changed.wait(lock, [this] { return released; });
    finished = true;
    changed.notify_all();
    return {"127.0.0.1"};
  }
};

TEST(SocketTransport, AHostNameWithoutAnswerCostsTheTimeLeftAndLeavesItsLookup) {
  // Held by a shared_ptr that the lambda copies, so the resolver outlives the test if the lookup
  // thread is still waiting.
  auto stuck = std::make_shared<StuckResolver>();
  auto transport =
      MakeSocketTransport([stuck](const std::string&) { return stuck->Resolve(); });
  try {
    // The 200 ms deadline runs out while the resolver is blocked. Connect must fail with a message
    // naming the host and the time.
    transport->Connect("pacs.clinic.invalid", 104, Deadline(Millis(200)));
    ADD_FAILURE() << "connected";
  } catch (const DicomError& e) {
    EXPECT_STREQ(e.what(), "Cannot resolve pacs.clinic.invalid: no answer within 200 ms");
  }
  // The lookup's thread was left waiting; it ends by itself once its resolver answers.
  std::unique_lock<std::mutex> lock(stuck->mutex);
  // Still under the lock, the lookup has not finished. Releasing it must let it end within 60
  // seconds, which shows the abandoned thread finishes without anyone joining it.
  EXPECT_FALSE(stuck->finished);
  stuck->released = true;
  stuck->changed.notify_all();
  EXPECT_TRUE(stuck->changed.wait_for(lock, std::chrono::seconds(60), [&] { return stuck->finished; }));
}

}  // namespace
}  // namespace dicom
