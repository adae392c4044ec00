/*
 * Checks ReplyReader, which is fed the update server's byte stream in arbitrary pieces through
 * Feed and returns each reply as soon as it is complete. The reader keeps its partial input
 * between calls, so one reply may arrive across several Feed calls and several replies may arrive
 * in one. Finish gives an open error line as a reply but drops an unfinished file, and Reset drops
 * whatever is buffered. A size bound given at construction makes Feed throw ReplyTooLarge and
 * start over afresh. VersionTextOf takes the version text out of a single version reply.
 */
#include "update/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update {
namespace {

// The cuts must be ascending offsets within the stream; each piece runs from the previous cut to
// the next one, and whatever follows the last cut goes in as a final Feed. Replies are kept in the
// order the reader gave them.
std::vector<Reply> FeedInPieces(const std::string& stream, const std::vector<size_t>& cuts) {
  ReplyReader reader;
  std::vector<Reply> all;
  size_t from = 0;
  for (size_t cut : cuts) {
    for (Reply& r : reader.Feed(stream.substr(from, cut - from))) all.push_back(r);
    from = cut;
  }
  for (Reply& r : reader.Feed(stream.substr(from))) all.push_back(r);
  return all;
}

// A file payload with bytes that look like markers' pieces and blanks only.
const std::string kPayload = std::string("\0\0\0 \r\n#DATA\xA4RET:", 16) + "ERRO" + std::string(6, ' ');

// Replies one after the other, as a server may send them back to back.
const std::string kStream =
    "\xA4RETSERVERVERSION:4.0.0.0:RETSERVERVERSION\xA4"
    "#DATASTART#\xA4RETNEWVERSION:4.10.3:RETNEWVERSION\xA4#DATAEND#\r\n"
    "#DATASTART#\xA4RETNEWCLIENT:" + kPayload + ":RETNEWCLIENT\xA4#DATAEND#\r\n"
    "Invalid input!";
// "Invalid input!" gives a reply of its own kind with empty text.
const std::vector<Reply> kExpected = {{ReplyKind::ServerVersion, "4.0.0.0"},
                                      {ReplyKind::NewVersion, "4.10.3"},
                                      {ReplyKind::File, kPayload},
                                      {ReplyKind::InvalidInput, ""}};

TEST(ReplyReaderTest, AnySplitOfTheStreamGivesTheSameReplies) {
  EXPECT_EQ(FeedInPieces(kStream, {}), kExpected);
  // Each single cut is tried, so every marker and the payload are split at every position at least
  // once.
  for (size_t cut = 1; cut < kStream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(FeedInPieces(kStream, {cut}), kExpected);
  }
  std::vector<size_t> everyByte;
  for (size_t cut = 1; cut < kStream.size(); ++cut) everyByte.push_back(cut);
  // The hardest split: one byte per Feed call.
  EXPECT_EQ(FeedInPieces(kStream, everyByte), kExpected);
}

TEST(ReplyReaderTest, ErrorsAndNoise) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Reply> expected;
  } cases[] = {
      {"error line", "ERROR: Fel 210: servern hämtar", {{ReplyKind::Error, "Fel 210: servern hämtar"}}},
      {"framed error", "#DATASTART#ERROR:-213 saknas#DATAEND#", {{ReplyKind::Error, "213 saknas"}}},
      {"errors back to back", "ERROR:-210 hämtar\r\nERROR:-212 klar",
       {{ReplyKind::Error, "210 hämtar"}, {ReplyKind::Error, "212 klar"}}},
      {"own text waits for its line end", "ERROR: Licensen har gått ut", {}},
      {"own text up to its line end", "ERROR: Licensen har gått ut\r\n",
       {{ReplyKind::Error, "Licensen har gått ut"}}},
      {"only blanks", " \r\n\t", {}},
      {"unknown text", "HELLO", {}},
      {"invalid input in a longer text", "Error: Invalid input! (GETSERVERVERSION)",
       {{ReplyKind::InvalidInput, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeedInPieces(c.stream, {}), c.expected);
  }
}

// TCP may cut an error line before its code: the code is read whatever the split.
TEST(ReplyReaderTest, ErrorCodeSurvivesAnySplit) {
  const std::string stream =
      "ERROR:-213 Filen saknas\r\nERROR:-210 hämtar#DATASTART#ERROR:-212 klar#DATAEND#";
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<Reply> replies = FeedInPieces(stream, {cut});
    ASSERT_EQ(replies.size(), 3u);
    // The first reply holds its own code and none of the next line's, whatever the split.
    EXPECT_NE(replies[0].text.find("213"), std::string::npos);
    EXPECT_EQ(replies[0].text.find("210"), std::string::npos);
    EXPECT_NE(replies[1].text.find("210"), std::string::npos);
    // A line taken once it holds its code keeps nothing of the next reply's start.
    EXPECT_EQ(replies[1].text.find('#'), std::string::npos);
    EXPECT_EQ(replies[2], (Reply{ReplyKind::Error, "212 klar"}));
  }
}

TEST(ReplyReaderTest, FinishTakesAnOpenErrorLineAndDropsAHalfFile) {
  ReplyReader reader;
  // An error line with no line end is held back, then given by Finish.
  EXPECT_TRUE(reader.Feed("ERROR: Licensen").empty());
  EXPECT_EQ(reader.Finish(), (std::vector<Reply>{{ReplyKind::Error, "Licensen"}}));
  // Inside a file frame, error text is payload, so nothing is returned; Finish drops the
  // unfinished file and leaves the reader out of its file state.
  EXPECT_TRUE(reader.Feed("#DATASTART#\xA4RETNEWCLIENT:ERROR:-213").empty());
  EXPECT_TRUE(reader.Finish().empty());
  EXPECT_FALSE(reader.CollectingFile());
}

TEST(ReplyReaderTest, ReplyLargerThanTheBoundIsRefused) {
  // The bound is 64 bytes: the frame start and 30 bytes make 55, still inside it; the next 30
  // bring the reply to 85, so Feed throws.
  ReplyReader reader(64);
  EXPECT_TRUE(reader.Feed("#DATASTART#\xA4RETNEWCLIENT:" + std::string(30, 'x')).empty());
  EXPECT_THROW(reader.Feed(std::string(30, 'x')), ReplyTooLarge);
  EXPECT_FALSE(reader.CollectingFile());
  // What follows is read afresh.
  EXPECT_EQ(reader.Feed("\xA4RETNEWVERSION:4.1:RETNEWVERSION\xA4"),
            (std::vector<Reply>{{ReplyKind::NewVersion, "4.1"}}));
}

TEST(ReplyReaderTest, FileBeingCollectedAndReset) {
  ReplyReader reader;
  // The open file is reported by CollectingFile until Reset drops it.
  EXPECT_TRUE(reader.Feed("#DATASTART#\xA4RETNEWCLIENT:12345678").empty());
  EXPECT_TRUE(reader.CollectingFile());
  reader.Reset();
  EXPECT_FALSE(reader.CollectingFile());
  // The rest of the abandoned file is not taken for a reply.
  EXPECT_TRUE(reader.Feed("abc:RETNEWCLIENT\xA4#DATAEND#").empty());
}

TEST(ReplyReaderTest, VersionText) {
  EXPECT_EQ(VersionTextOf("\xA4RETNEWVERSION:4.10.3:RETNEWVERSION\xA4"), "4.10.3");
  // Text after the first colon is trimmed of blanks; the marker's name before it does not matter.
  EXPECT_EQ(VersionTextOf("xx\xA4RETSERVERVERSION: 4.1 :RETSERVERVERSION\xA4"), "4.1");
  // Without a colon there is no version text, and an empty string is given.
  EXPECT_EQ(VersionTextOf("no colon"), "");
}

}  // namespace
}  // namespace update
