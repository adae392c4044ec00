#pragma once
// The switch log: one line for each patient the floater showed, each switch of the journal
// program, each patient added or updated and each different-patient warning, so that a clinic
// can answer afterwards which patient was open when. Recording never waits for the disk and never
// fails the floater: a line that cannot be written is dropped and counted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class SwitchEventKind {
  LookedUp,          // the floater shows the patient
  JournalAnnounced,  // the journal program announced a number
  SwitchedJournal,   // the floater switched the journal program
  AddedPatient,      // a patient added to the journal database
  UpdatedPatient,    // a patient's details updated from the dental records database
  WarningShown,      // the different-patient warning opened
  WarningClosed,     // ... and closed
};

// What caused an event, as the log says it.
inline constexpr char kCauseDentalSystem[] = "Quentora Dental";
inline constexpr char kCauseJournalProgram[] = "Tovald32";
inline constexpr char kCauseCommandLine[] = "kommandorad";
inline constexpr char kCauseAutomaticSwitch[] = "automatiskt byte";
inline constexpr char kCauseGoToJournal[] = "Gå till Tovald32";
inline constexpr char kCauseCountDoubleClick[] = "dubbelklick på antal";
inline constexpr char kCauseBatch[] = "uppdatering av alla";
inline constexpr char kCauseClosedByUser[] = "stängd av användaren";
inline constexpr char kCausePatientsAgree[] = "patienterna stämmer";

struct SwitchEvent {
  SwitchEventKind kind = SwitchEventKind::LookedUp;
  std::string personnr;
  std::int32_t patientnr = 0;  // 0: not known
  std::string cause;
};

class SwitchLog {
 public:
  virtual ~SwitchLog() = default;
  virtual void Record(const SwitchEvent& event) = 0;
};

// Records nothing: the log turned off, or not set up.
SwitchLog& NoSwitchLog();

struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The monthly file, for example "floater-patientbyten-2026-12.log".
std::string SwitchLogFileName(int year, int month);
// The year and month of a monthly file's name; nothing for any other name.
std::optional<std::pair<int, int>> SwitchLogMonth(std::string_view fileName);
// The monthly files among names that are older than the newest `keepMonths` months up to now.
std::vector<std::string> ExpiredSwitchLogs(const std::vector<std::string>& names, int year,
                                           int month, int keepMonths);

// The first line of a new file: the columns.
std::string SwitchLogHeader();
// One line (UTF-8, tab between the columns, CR LF at its end): time, workstation, Windows user,
// event, personal identity number, PATIENTNR, cause. Control characters in a value become
// blanks, so a value can never start a line of its own.
std::string SwitchLogLine(const LogTime& time, std::string_view workstation,
                          std::string_view user, const SwitchEvent& event);

// A line of the log read back: its columns; nothing for the header or a line of another shape.
struct SwitchLogRecord {
  std::string time, workstation, user, event, personnr, patientnr, cause;
};
std::optional<SwitchLogRecord> ParseSwitchLogLine(std::string_view line);
// A record passes a filter: on or after the date ("YYYY-MM-DD", empty: any) and of the personal
// identity number (compared without its hyphen or outer blanks; empty: any).
bool SwitchLogRecordMatches(const SwitchLogRecord& record, std::string_view fromDate,
                            std::string_view personnr);

// The folder the monthly files are in. Its calls may block (a folder redirected to a server):
// the log makes them on a thread of its own only.
class SwitchLogFolder {
 public:
  virtual ~SwitchLogFolder() = default;
  // The file's size; nothing when it does not exist.
  virtual std::optional<std::uint64_t> Size(const std::string& name) = 0;
  // Appends the bytes, creating the file; false when they could not all be written.
  virtual bool Append(const std::string& name, const std::string& bytes) = 0;
  virtual std::vector<std::string> Names() = 0;
  virtual void Remove(const std::string& name) = 0;
};

struct SwitchLogLimits {
  std::uint64_t maxFileBytes = 16u << 20;  // a month's file never grows past this
  std::size_t maxQueued = 1000;            // lines waiting for the disk
  int keepMonths = 24;
  std::chrono::milliseconds closeWait{2000};  // what ending the program waits for the disk
};

// The log in monthly files in a folder, written by a thread of its own.
class FileSwitchLog : public SwitchLog {
 public:
  FileSwitchLog(std::unique_ptr<SwitchLogFolder> folder, std::function<LogTime()> now,
                std::string workstation, std::string user, SwitchLogLimits limits = {});
  // Waits at most closeWait for the lines still queued; a disk that does not answer by then
  // keeps them.
  ~FileSwitchLog() override;
  FileSwitchLog(const FileSwitchLog&) = delete;
  FileSwitchLog& operator=(const FileSwitchLog&) = delete;

  void Record(const SwitchEvent& event) override;
  // Lines that could not be written (queue full, file full, write failed).
  std::uint64_t Dropped() const;
  // Waits until every line recorded so far has been written or dropped; false at the time-out.
  bool WaitUntilWritten(std::chrono::milliseconds timeout);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::function<LogTime()> now_;
  std::string workstation_;
  std::string user_;
};

// The menu line that tells whether the log is on and how many lines it could not write.
std::string SwitchLogMenuCaption(const FileSwitchLog* log);

}  // namespace app
