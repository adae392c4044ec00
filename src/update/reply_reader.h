#pragma once
// The update server's replies, read from the byte stream as it arrives. TCP may cut a reply
// anywhere (inside a marker too) and may deliver the start of one reply with the end of the one
// before, so markers are looked for in what has been collected, never in one read on its own.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The wire is ANSI text; the currency sign is the single byte A4.
inline constexpr std::string_view kDataStart = "#DATASTART#";
inline constexpr std::string_view kDataEnd = "#DATAEND#";
inline constexpr std::string_view kInvalidInput = "Invalid input!";
inline constexpr std::string_view kErrorPrefix = "ERROR:";
inline constexpr std::string_view kRetNewClientStart = "\xA4RETNEWCLIENT:";
inline constexpr std::string_view kRetNewClientEnd = ":RETNEWCLIENT\xA4";

// The most a reply may hold: a program file is a few MiB; anything far larger is not a reply.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

// Error codes in an "ERROR:" line that the client acts on; a line holding one is whole enough.
inline constexpr std::string_view kErrorCodes[] = {"209", "210", "212", "213"};

enum class ReplyKind {
  InvalidInput,   // an older server that does not know the request
  ServerVersion,  // text: the version text
  NewVersion,     // text: the version text
  Error,          // text: the message after "ERROR:" and the one character after it
  File,           // text: the enciphered payload bytes
};

struct Reply {
  ReplyKind kind;
  std::string text;  // ANSI bytes as they came
  bool operator==(const Reply&) const = default;
};

// The version text of a reply: the second ":"-separated field of the text from the reply's start
// marker up to the end marker's first ":".
std::string VersionTextOf(std::string_view reply);

class ReplyTooLarge : public std::runtime_error {
 public:
  ReplyTooLarge() : std::runtime_error("Svaret från uppdateringsservern är för stort") {}
};

class ReplyReader {
 public:
  explicit ReplyReader(std::size_t maxReplyBytes = kMaxReplyBytes) : maxReplyBytes_(maxReplyBytes) {}
  // Takes the bytes of one read; returns the replies they complete, in order. An "ERROR:" line
  // has no end marker: it is whole at a line end, at the next reply's start, once it holds one of
  // kErrorCodes, or at Finish. Raises ReplyTooLarge (and forgets everything) when what is
  // collected of one reply passes the bound.
  std::vector<Reply> Feed(std::string_view bytes);
  // The stream has ended (closed, or no longer waited for): an error line still open is taken
  // as it is; everything else collected is forgotten.
  std::vector<Reply> Finish();
  // A framed reply is being collected (its end has not arrived yet).
  bool InFrame() const { return inFrame_; }
  // A program file is being collected (its end has not arrived yet).
  bool CollectingFile() const { return inFrame_ && isFile_ == Tri::Yes; }
  // Forgets everything collected, a half-received file included.
  void Reset();

 private:
  enum class Tri { Unknown, No, Yes };
  // Plain (unframed) text; stops where more bytes are needed.
  void ReadPlain(std::vector<Reply>& out);
  // Text of a complete non-file frame, or plain text that can be taken as it is.
  void TakeText(std::string_view text, std::vector<Reply>& out);
  bool ReadFrame(std::vector<Reply>& out);

  std::size_t maxReplyBytes_;
  std::string pending_;  // collected bytes not yet taken
  bool inFrame_ = false;
  Tri isFile_ = Tri::Unknown;
  std::size_t searchedTo_ = 0;  // frame bytes already searched for the end marker
};

}  // namespace update
