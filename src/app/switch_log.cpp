/*
 * Turns patient-switch events into tab-separated lines in monthly log files, and reads such lines
 * back for filtering. FileSwitchLog::Record formats a line and queues it under a mutex. A detached
 * writer thread takes lines one at a time, removes expired months when the month changes, and
 * appends while keeping a size cap per file. Lines refused by a full queue, a closing log, the cap
 * or a failed write are counted as dropped, and the menu caption shows that count.
 */
#include "app/switch_log.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "dbtools/db_values.h"
#include "dbtools/text.h"

namespace app {
namespace {

constexpr char kFilePrefix[] = "floater-patientbyten-";
constexpr char kFileSuffix[] = ".log";

const char* EventText(SwitchEventKind kind) {
  switch (kind) {
    case SwitchEventKind::LookedUp: return "visar patienten";
    case SwitchEventKind::JournalAnnounced: return "Tovald32 meddelade patient";
    case SwitchEventKind::SwitchedJournal: return "bytte patient i Tovald32";
    case SwitchEventKind::AddedPatient: return "lade till patienten";
    case SwitchEventKind::UpdatedPatient: return "uppdaterade patienten";
    case SwitchEventKind::WarningShown: return "varning visad";
    case SwitchEventKind::WarningClosed: return "varning stängd";
  }
  // Reached only for a value outside the listed kinds, which gives an empty event column.
  return "";
}

// A value for one column: control characters (tabs and line ends included) become blanks.
std::string Column(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string Digits(int value, int width) {
  char text[16];
  // Zero-pads to the width without cutting wider values: Digits(5, 2) is "05" and Digits(123, 2)
  // is "123".
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// The columns of a line; unlike dbtools::SplitText, an empty last column (no cause) is kept.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  // "a\t\tb\t" splits into "a", "", "b" and "".
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = line.find(separator, at);
    parts.push_back(line.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}


}  // namespace

SwitchLog& NoSwitchLog() {
  struct Nothing : SwitchLog {
    void Record(const SwitchEvent&) override {}
  };
  // A single do-nothing log, made once and shared by every caller.
  static Nothing nothing;
  return nothing;
}

std::string SwitchLogFileName(int year, int month) {
  return kFilePrefix + Digits(year, 4) + "-" + Digits(month, 2) + kFileSuffix;
}

std::optional<std::pair<int, int>> SwitchLogMonth(std::string_view name) {
  const std::string_view prefix = kFilePrefix, suffix = kFileSuffix;
  // Folder listings on Windows are not case sensitive.
  if (name.size() != prefix.size() + 7 + suffix.size() ||
      !dbtools::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix) ||
      !dbtools::EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix) ||
      name[prefix.size() + 4] != '-')
    return std::nullopt;
  int year = 0, month = 0;
  const char* y = name.data() + prefix.size();
  const auto yearRead = std::from_chars(y, y + 4, year);
  const auto monthRead = std::from_chars(y + 5, y + 7, month);
  // from_chars must use up exactly four year characters and two month characters, and the month
  // must be 1 to 12.
  if (yearRead.ptr != y + 4 || monthRead.ptr != y + 7 || month < 1 || month > 12)
    return std::nullopt;
  return std::make_pair(year, month);
}

std::vector<std::string> ExpiredSwitchLogs(const std::vector<std::string>& names, int year,
                                           int month, int keepMonths) {
  // Months are counted as year * 12 + month - 1. With keepMonths 3, a file three months back
  // expires while one two months back stays. Names that do not parse never expire.
  const int now = year * 12 + (month - 1);
  std::vector<std::string> expired;
  for (const std::string& name : names)
    if (const auto m = SwitchLogMonth(name); m && m->first * 12 + (m->second - 1) <= now - keepMonths)
      expired.push_back(name);
  return expired;
}

std::string SwitchLogHeader() {
  // Seven columns, in the order SwitchLogLine writes them.
  return "Tid\tArbetsstation\tAnvändare\tHändelse\tPersonnummer\tPATIENTNR\tOrsak\r\n";
}

std::string SwitchLogLine(const LogTime& t, std::string_view workstation, std::string_view user,
                          const SwitchEvent& event) {
  const std::string time = Digits(t.year, 4) + "-" + Digits(t.month, 2) + "-" + Digits(t.day, 2) +
                           " " + Digits(t.hour, 2) + ":" + Digits(t.minute, 2) + ":" +
                           Digits(t.second, 2);
  return time + "\t" + Column(workstation) + "\t" + Column(user) + "\t" + EventText(event.kind) +
         "\t" + Column(event.personnr) + "\t" +
         (event.patientnr != 0 ? std::to_string(event.patientnr) : std::string()) + "\t" +
         Column(event.cause) + "\r\n";
}

std::optional<SwitchLogRecord> ParseSwitchLogLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const std::vector<std::string_view> parts = Split(line, '\t');
  // The time must be 19 characters, as SwitchLogLine writes it. The header line fails here because
  // "Tid" has three.
  if (parts.size() != 7 || parts[0].size() != 19 || parts[0][4] != '-' || parts[0][10] != ' ')
    return std::nullopt;
  return SwitchLogRecord{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                         std::string(parts[3]), std::string(parts[4]), std::string(parts[5]),
                         std::string(parts[6])};
}

bool SwitchLogRecordMatches(const SwitchLogRecord& record, std::string_view fromDate,
                            std::string_view personnr) {
  // The times are ISO dates: text order is time order.
  if (!fromDate.empty() && std::string_view(record.time).substr(0, 10) < fromDate) return false;
  auto bare = [](std::string_view number) {
    return dbtools::RemoveSeparators(dbtools::Trim(number));
  };
  // Both numbers are trimmed and have their separators removed before comparing; an empty personnr
  // matches every record.
  return personnr.empty() || bare(record.personnr) == bare(personnr);
}

// State shared by the log and its writer thread. The mutex guards the queue, writing, closing and
// finished; dropped is atomic so Dropped reads it without the lock.
struct FileSwitchLog::Shared {
  struct Line {
    int year, month;
    std::string text;
  };
  std::unique_ptr<SwitchLogFolder> folder;
  SwitchLogLimits limits;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Line> queue;
  std::size_t writing = 0;  // lines taken from the queue, not yet written or dropped
  bool closing = false;
  bool finished = false;
  std::atomic<std::uint64_t> dropped{0};

  // The writer thread: it alone touches the folder.
  void Run() {
    std::string currentFile;
    // The size of the current file. It is read again whenever the file changes or a write fails.
    std::optional<std::uint64_t> size;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return closing || !queue.empty(); });
      // Closing alone does not stop the thread: lines already queued are written first.
      if (queue.empty()) break;
      Line line = std::move(queue.front());
      queue.pop_front();
      // Counted so that WaitUntilWritten keeps waiting while a line is taken but not yet written.
      ++writing;
      // The folder is used outside the lock, so Record never waits on the disk.
      lock.unlock();
      try {
        const std::string file = SwitchLogFileName(line.year, line.month);
        if (file != currentFile) {
          // A new month (or the first line of this run): the old months go.
          for (const std::string& old :
               ExpiredSwitchLogs(folder->Names(), line.year, line.month, limits.keepMonths))
            folder->Remove(old);
          currentFile = file;
          size = folder->Size(file);
        }
        // The header starts a file whose size is zero or could not be read.
        std::string bytes = (!size || *size == 0) ? SwitchLogHeader() + line.text : line.text;
        // With maxFileBytes 1000 and 990 bytes written, a 20-byte line is dropped, while a 10-byte
        // one still fits.
        if (size.value_or(0) + bytes.size() > limits.maxFileBytes) {
          ++dropped;
        } else if (folder->Append(file, bytes)) {
          size = size.value_or(0) + bytes.size();
        } else {
          ++dropped;
          size = folder->Size(file);  // what a failed write left behind
        }
      } catch (...) {
        ++dropped;
        // Clearing it makes the next line prune old months and read the file size again.
        currentFile.clear();
      }
      lock.lock();
      --writing;
      changed.notify_all();
    }
    // Set under the lock so the destructor's wait sees it.
    finished = true;
    changed.notify_all();
  }
};

FileSwitchLog::FileSwitchLog(std::unique_ptr<SwitchLogFolder> folder,
                             std::function<LogTime()> now, std::string workstation,
                             std::string user, SwitchLogLimits limits)
    : shared_(std::make_shared<Shared>()),
      now_(std::move(now)),
      workstation_(std::move(workstation)),
      user_(std::move(user)) {
  // Set before the thread starts, and starting the thread makes them visible to it.
  shared_->folder = std::move(folder);
  shared_->limits = limits;
  // Detached: a disk that never answers must not hold the program's end. The thread keeps the
  // shared state alive as long as it runs.
  std::thread([shared = shared_] { shared->Run(); }).detach();
}

FileSwitchLog::~FileSwitchLog() {
  std::unique_lock lock(shared_->mutex);
  shared_->closing = true;
  shared_->changed.notify_all();
  // Waits at most closeWait for the queue to drain. After that the thread may still run on its own
  // copy of the shared state.
  shared_->changed.wait_for(lock, shared_->limits.closeWait, [this] { return shared_->finished; });
}

void FileSwitchLog::Record(const SwitchEvent& event) {
  // The clock is read once, so the line's time and the file month it goes to agree.
  const LogTime time = now_();
  // Formatted before taking the lock, keeping the writer's waits short.
  std::string line = SwitchLogLine(time, workstation_, user_, event);
  std::lock_guard lock(shared_->mutex);
  // Lines are refused once closing starts or when maxQueued lines are waiting.
  if (shared_->closing || shared_->queue.size() >= shared_->limits.maxQueued) {
    ++shared_->dropped;
    return;
  }
  shared_->queue.push_back({time.year, time.month, std::move(line)});
  shared_->changed.notify_all();
}

std::uint64_t FileSwitchLog::Dropped() const { return shared_->dropped; }

bool FileSwitchLog::WaitUntilWritten(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // True once every queued line has been written or dropped within the timeout.
  return shared_->changed.wait_for(lock, timeout, [this] {
    return shared_->queue.empty() && shared_->writing == 0;
  });
}

std::string SwitchLogMenuCaption(const FileSwitchLog* log) {
  // A null log means logging is off.
  if (!log) return "Patientbyteslogg: av";
  const std::uint64_t dropped = log->Dropped();
  if (dropped == 0) return "Patientbyteslogg: på";
  return "Patientbyteslogg: " + std::to_string(dropped) + " rader kunde inte sparas";
}

}  // namespace app
