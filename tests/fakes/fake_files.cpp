/*
 * Keeps a flat list of path entries and answers the files port from it, comparing paths without
 * regard to ASCII letter case. Add creates missing parent folders first, so a parent always sits
 * before its children in the list. Enumerate scans the whole list for children of one folder, so
 * names come back in the order they were added. Wildcards walk mask and name together, with '?'
 * taking one UTF-8 character and '*' trying every split point. LongPath gives each leading part
 * that exists the spelling it was stored with.
 */
#include "fakes/fake_files.h"

#include <algorithm>
#include <stdexcept>

namespace fakes {
namespace {

// Only A–Z fold, so non-ASCII letters, which are multi-byte in UTF-8, compare byte for byte and
// keep their case.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The end of the UTF-8 character that starts at `i`.
size_t NextCharacter(const std::string& text, size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

bool MatchFrom(const std::string& mask, size_t m, const std::string& name, size_t n) {
  while (m < mask.size()) {
    if (mask[m] == '*') {
      // Tries the rest of the mask at each character boundary from n, shortest run first; "*.udl"
      // against "x.udl" fails at rest 0 and matches at rest 1.
      for (size_t rest = n;; rest = NextCharacter(name, rest)) {
        if (MatchFrom(mask, m + 1, name, rest)) return true;
        // The end of the name is tried as a split point too, so '*' can match an empty run at the
        // end.
        if (rest >= name.size()) return false;
      }
    }
    // A literal or '?' needs a character left in the name.
    if (n >= name.size()) return false;
    if (mask[m] == '?') {
      m += 1;
      n = NextCharacter(name, n);
      continue;
    }
    // A non-ASCII literal in the mask has to match the name byte for byte.
    if (Lower(mask[m]) != Lower(name[n])) return false;
    ++m;
    ++n;
  }
  // The whole mask is used up, so it is a match only if the whole name is too.
  return n == name.size();
}

std::string ParentOf(const std::string& path) {
  // Splits at the last backslash, so "C:\Apps" gives parent "C:". A path with no backslash has an
  // empty parent.
  const size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string NameOf(const std::string& path) {
  const size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Drive roots such as "C:" are never stored as entries, so callers treat them as always existing.
bool IsDriveRoot(const std::string& folder) { return folder.size() == 2 && folder[1] == ':'; }

}  // namespace

bool WildcardMatch(const std::string& mask, const std::string& name) {
  return MatchFrom(mask, 0, name, 0);
}

const FakeFiles::Entry* FakeFiles::Find(const std::string& path) const {
  for (const Entry& entry : entries_)
    if (SameText(entry.path, path)) return &entry;
  return nullptr;
}

void FakeFiles::Add(const std::string& path, bool isFolder) {
  const std::string parent = ParentOf(path);
  // Recurses up until it reaches an empty parent or a drive root; Add("C:\Apps\x.udl") adds
  // "C:\Apps" first, then the file.
  if (!parent.empty() && !IsDriveRoot(parent) && !Find(parent)) Add(parent, true);
  // A path that is already there, in any case, keeps its first spelling and kind.
  if (!Find(path)) entries_.push_back({path, isFolder});
}

void FakeFiles::AddFile(const std::string& path, std::uint64_t size, std::int64_t lastWrite) {
  Add(path, false);
  // If the path already existed as a folder, the stamp goes on that folder.
  SetStamp(path, size, lastWrite);
}

void FakeFiles::SetStamp(const std::string& path, std::uint64_t size, std::int64_t lastWrite) {
  Entry* entry = Find(path);
  // SetStamp needs a path that was added before.
  if (!entry) throw std::logic_error("no such file: " + path);
  entry->size = size;
  entry->lastWrite = lastWrite;
}
void FakeFiles::AddFolder(const std::string& path) { Add(path, true); }

void FakeFiles::FailEnumeration(const std::string& pattern, const std::string& message) {
  failures_.emplace_back(pattern, message);
}

std::string FakeFiles::LongPath(const std::string& path) {
  // Each leading part that exists takes its stored case; the rest stays as given.
  std::string result;
  size_t start = 0;
  // The loop runs while start is at most path.size(), so the last part is looked up too; with no
  // backslash left, end is the path's length.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string prefix = path.substr(0, end);
    const Entry* entry = IsDriveRoot(prefix) ? nullptr : Find(prefix);
    if (IsDriveRoot(prefix)) {
      result = prefix;
    } else if (entry) {
      result = entry->path;
    } else {
      // Stored spellings differ from the given ones only in case, so result has the length of the
      // matched prefix. For "c:\apps\new.txt" with "C:\Apps" stored, this gives "c:" (then
      // "C:\Apps") plus "\new.txt".
      return result + path.substr(result.size());
    }
    // Once end is the path's length, start passes it and the loop stops.
    start = end + 1;
  }
  return result;
}

std::optional<std::string> FakeFiles::SpecialFolder(int csidl) {
  const auto found = specialFolders.find(csidl);
  if (found == specialFolders.end()) return std::nullopt;
  return found->second;
}

std::vector<dbtools::DirEntry> FakeFiles::Enumerate(const std::string& pattern) {
  enumerated.push_back(pattern);
  // The pattern goes into `enumerated` before any failure, and a failure must match the whole
  // pattern (case ignored).
  for (const auto& [failing, message] : failures_)
    if (SameText(failing, pattern)) throw std::runtime_error(message);
  const std::string folder = ParentOf(pattern);
  const std::string mask = NameOf(pattern);
  std::vector<dbtools::DirEntry> result;
  // A drive root is not stored, so it needs no existence check and gets no dot entries.
  if (!IsDriveRoot(folder)) {
    const Entry* self = Find(folder);
    // A pattern whose folder part names a file also yields nothing.
    if (!self || !self->isFolder) return result;  // no such folder: nothing matches
    if (dotEntries) {
      for (const char* dots : {".", ".."})
        if (WildcardMatch(mask, dots)) result.push_back({dots, true});
    }
  }
  for (const Entry& entry : entries_) {
    // Only direct children match: each entry's parent must equal the folder.
    if (SameText(ParentOf(entry.path), folder) && WildcardMatch(mask, NameOf(entry.path)))
      result.push_back({NameOf(entry.path), entry.isFolder, entry.size, entry.lastWrite});
  }
  return result;
}

}  // namespace fakes
