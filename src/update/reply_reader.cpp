#include "update/reply_reader.h"

#include <algorithm>
#include <array>

#include "dbtools/text.h"

namespace update {
namespace {

constexpr std::string_view kRetNewVersion = "\xA4RETNEWVERSION:";
constexpr std::string_view kRetNewVersionEnd = ":RETNEWVERSION\xA4";
constexpr std::string_view kRetServerVersion = "\xA4RETSERVERVERSION:";
constexpr std::string_view kRetServerVersionEnd = ":RETSERVERVERSION\xA4";

// The beginnings a reply can have; a read may end inside any of them.
constexpr std::array<std::string_view, 5> kStarts = {kDataStart, kInvalidInput, kRetNewVersion,
                                                      kRetServerVersion, kErrorPrefix};

bool OnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Length of the longest end of text that is the start of a marker (and not the whole marker).
std::size_t PartialMarkerTail(std::string_view text) {
  std::size_t keep = 0;
  for (std::string_view marker : kStarts) {
    for (std::size_t n = std::min(text.size(), marker.size() - 1); n > keep; --n) {
      if (text.substr(text.size() - n) == marker.substr(0, n)) {
        keep = n;
        break;
      }
    }
  }
  return keep;
}

bool HoldsErrorCode(std::string_view text) {
  return std::any_of(std::begin(kErrorCodes), std::end(kErrorCodes),
                     [text](std::string_view code) { return text.find(code) != text.npos; });
}

}  // namespace

std::string VersionTextOf(std::string_view reply) {
  std::size_t start = reply.find("\xA4RET");
  if (start == std::string_view::npos) start = 0;
  const std::size_t colon = reply.find(':', start);
  if (colon == std::string_view::npos) return {};
  std::string_view rest = reply.substr(colon + 1);
  return dbtools::Trim(rest.substr(0, rest.find(':')));
}

void ReplyReader::Reset() {
  pending_.clear();
  inFrame_ = false;
  isFile_ = Tri::Unknown;
  searchedTo_ = 0;
}

std::vector<Reply> ReplyReader::Finish() {
  std::vector<Reply> out;
  if (!inFrame_ && pending_.starts_with(kErrorPrefix)) TakeText(pending_, out);
  Reset();
  return out;
}

std::vector<Reply> ReplyReader::Feed(std::string_view bytes) {
  std::vector<Reply> out;
  if (pending_.size() + bytes.size() > maxReplyBytes_) {
    Reset();
    throw ReplyTooLarge();
  }
  pending_.append(bytes);
  for (;;) {
    if (inFrame_) {
      if (!ReadFrame(out)) break;
    } else {
      ReadPlain(out);
      if (!inFrame_) break;
    }
  }
  return out;
}

void ReplyReader::TakeText(std::string_view text, std::vector<Reply>& out) {
  if (text.find(kInvalidInput) != std::string_view::npos) out.push_back({ReplyKind::InvalidInput, {}});
  if (text.find(kRetNewVersion) != std::string_view::npos)
    out.push_back({ReplyKind::NewVersion, VersionTextOf(text.substr(text.find(kRetNewVersion)))});
  if (text.find(kRetServerVersion) != std::string_view::npos)
    out.push_back(
        {ReplyKind::ServerVersion, VersionTextOf(text.substr(text.find(kRetServerVersion)))});
  if (const std::size_t at = text.find(kErrorPrefix); at != std::string_view::npos) {
    const std::size_t message = at + kErrorPrefix.size() + 1;
    out.push_back({ReplyKind::Error, std::string(message < text.size() ? text.substr(message) : "")});
  }
}

void ReplyReader::ReadPlain(std::vector<Reply>& out) {
  for (;;) {
    if (OnlyBlanks(pending_)) {
      pending_.clear();
      return;
    }
    std::size_t first = std::string::npos;
    std::string_view which;
    for (std::string_view marker : kStarts) {
      const std::size_t at = pending_.find(marker);
      if (at < first) {
        first = at;
        which = marker;
      }
    }
    if (first == std::string::npos) {
      // Nothing recognisable: keep only what may be the start of a marker cut by the read.
      pending_.erase(0, pending_.size() - PartialMarkerTail(pending_));
      return;
    }
    if (which == kDataStart) {
      pending_.erase(0, first + kDataStart.size());
      inFrame_ = true;
      isFile_ = Tri::Unknown;
      searchedTo_ = 0;
      return;
    }
    if (which == kInvalidInput) {
      out.push_back({ReplyKind::InvalidInput, {}});
      pending_.erase(0, first + kInvalidInput.size());
      continue;
    }
    if (which == kErrorPrefix) {
      // An error line has no end marker: it ends at a line end or the next reply's start. A
      // line cut before its code waits for more; one holding a code is whole enough to act on.
      const std::size_t message = first + kErrorPrefix.size();
      std::size_t end = pending_.find_first_of("\r\n", message + 1);
      for (std::string_view marker : kStarts) end = std::min(end, pending_.find(marker, message));
      if (end == std::string::npos) {
        // Not the start of a next reply that the read cut.
        end = pending_.size() - PartialMarkerTail(pending_);
        // The code is looked for where the client looks: after the one character.
        if (end <= message + 1 ||
            !HoldsErrorCode(std::string_view(pending_).substr(message + 1, end - message - 1))) {
          pending_.erase(0, first);
          return;
        }
      }
      TakeText(std::string_view(pending_).substr(first, end - first), out);
      pending_.erase(0, end);
      continue;
    }
    const std::string_view endMarker =
        which == kRetNewVersion ? kRetNewVersionEnd : kRetServerVersionEnd;
    const std::size_t end = pending_.find(endMarker, first + which.size());
    if (end == std::string::npos) {
      pending_.erase(0, first);  // the rest of the reply is still on its way
      return;
    }
    TakeText(std::string_view(pending_).substr(first, end + endMarker.size() - first), out);
    pending_.erase(0, end + endMarker.size());
  }
}

bool ReplyReader::ReadFrame(std::vector<Reply>& out) {
  if (isFile_ == Tri::Unknown) {
    if (pending_.size() >= kRetNewClientStart.size())
      isFile_ = pending_.starts_with(kRetNewClientStart) ? Tri::Yes : Tri::No;
    else if (kRetNewClientStart.starts_with(pending_))
      return false;  // too little to tell yet
    else
      isFile_ = Tri::No;
  }
  // Search only the new bytes (and a marker's length before them): a file is large.
  const std::size_t from = searchedTo_ >= kDataEnd.size() ? searchedTo_ - kDataEnd.size() + 1 : 0;
  const std::size_t end = pending_.find(kDataEnd, from);
  if (end == std::string::npos) {
    searchedTo_ = pending_.size();
    return false;
  }
  std::string_view content = std::string_view(pending_).substr(0, end);
  if (isFile_ == Tri::Yes) {
    content.remove_prefix(kRetNewClientStart.size());
    if (content.ends_with(kRetNewClientEnd)) content.remove_suffix(kRetNewClientEnd.size());
    out.push_back({ReplyKind::File, std::string(content)});
  } else {
    TakeText(content, out);
  }
  pending_.erase(0, end + kDataEnd.size());
  inFrame_ = false;
  isFile_ = Tri::Unknown;
  searchedTo_ = 0;
  return true;
}

}  // namespace update
