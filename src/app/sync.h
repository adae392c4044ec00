#pragma once
// Patient records from the dental records database into the journal database's KUNDER: one
// patient at a time (AddOrEditPersonFromQ9ToTovald32, interactively or quietly into the log
// list), the next patient number (increaseCounterField), the "Gå till Tovald32" button and the
// batch update of every patient with its log file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/batch_run.h"
#include "app/components.h"
#include "app/floater_form.h"
#include "app/journal_link.h"
#include "app/lookup.h"
#include "dbtools/database.h"
#include "dbtools/db_values.h"
#include "dbtools/file_store.h"
#include "dbtools/files.h"
#include "dbtools/messages.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/shell.h"

namespace app {

// The batch's log list.
inline constexpr char kLogList[] = "ListBox1";

// A dental name "Surname, First names" (or "Surname First names") in its two parts, trimmed.
struct DentalName {
  std::string surname;
  std::string firstName;
};
DentalName SplitDentalName(std::string_view nimi);

// A postal code as the journal stores it: five characters without a blank get one after the
// third ("24330" -> "243 30").
std::string JournalPostalCode(std::string_view postino);
// A stored postal code as it compares with the dental one: six characters with a blank lose
// their fourth ("243 30" -> "24330").
std::string ComparablePostalCode(std::string_view stored);
// The birth date in a normalised number YYYYMMDD-NNNN; nothing when the first eight characters
// are no date after 30 December 1899 (so never for a ten-digit number).
std::optional<dbtools::DateTime> BirthDateOf(std::string_view personnr);
// "M" when the second-to-last character is an odd digit, otherwise "K".
std::string SexOf(std::string_view personnr);

enum class CodePageConversion { None, OemToAnsi, AnsiToOem };
// Text that another program stored as bytes of one code page but that was read as the other.
std::string ConvertCodePage(std::string_view text, CodePageConversion conversion);

struct SyncPorts {
  TOrvenaFloaterFrm& form;  // the patient state, showerrorlist and the conversion settings
  Components& components;
  dbtools::Messages& messages;
  dbtools::Connection& database1;      // journal: KUNDER
  dbtools::Connection& lopnrDatabase;  // journal: the counters
  dbtools::Connection& q9Database;     // dental records
  PatientLookup& lookup;
  JournalLink& journal;
  dbtools::Files& files;      // the temporary folder
  dbtools::FileStore& store;  // the log file
  dbtools::Shell& shell;      // opens the log after an error
};

class PatientSync {
 public:
  explicit PatientSync(SyncPorts ports);
  PatientSync(const PatientSync&) = delete;
  PatientSync& operator=(const PatientSync&) = delete;

  // Lets the window handle what has arrived (repaints, timers).
  std::function<void()> processMessages;
  // The back-off between two attempts at a counter.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The current date and time in the system's short date and long time format.
  std::function<std::string()> nowText;
  // The unattended run the batch belongs to, which takes its exit code and the boxes of its
  // start; none when the batch is run by hand in a test.
  BatchRun* batchRun = nullptr;
  // The clock that paces the batch's progress display.
  std::function<std::chrono::steady_clock::time_point()> steadyNow =
      std::chrono::steady_clock::now;

  // Creates the journal row of a dental person who is missing there, or brings an existing one
  // up to date. The patient number; 0 when the dental database has no such person; -1 when
  // reading or writing failed (told to the user, or in quiet mode written to the log list).
  std::int32_t AddOrEditPersonFromQ9ToTovald32(const std::string& pnr, bool quietmode);
  // The counter's new value, written only if the row still held the value read; -1 after three
  // failed attempts half a second apart.
  std::int32_t increaseCounterField(const std::string& table, const std::string& field);
  // "Gå till Tovald32".
  void BitBtn1Click();
  // The start tick's batch update of every patient in KUNDER; closes the window at the end.
  void UpdateAll();
  // Where the batch writes its log.
  std::string LogFilePath();

  dbtools::TNxAdoQuery Q9PersonData;  // dental: one person
  dbtools::TNxAdoQuery QKUNDER;       // journal: the patient's row
  dbtools::TNxAdoQuery lopnrQuery;    // journal: one counter row
  dbtools::TNxAdoQuery QPERSONNR;     // journal: every patient's number

 private:
  struct DentalPerson;
  std::int32_t WriteJournalRow(const std::string& pnr, bool quietmode);
  std::int32_t CreateRow(const DentalPerson& person);
  bool Differs(const DentalPerson& person);
  void WriteUpdateColumns(const DentalPerson& person);
  void Report(bool quietmode, const std::string& text);
  void EndPersonWork();
  void SendToJournal(std::int32_t patientnr);
  void RunBatch();
  void ProcessMessages();
  void Record(SwitchEventKind kind, const std::string& personnr, std::int32_t patientnr,
              bool quietmode);

  SyncPorts ports_;
  // What asked for the rows written now, for the switch log: "Gå till Tovald32", else the
  // lookup's automatic switch (the batch says so itself).
  const char* writeCause_ = kCauseAutomaticSwitch;
};

// Routes the window's batch update and "Gå till Tovald32" to `sync`, and lets the lookup add
// missing patients through it.
void ConnectSync(TOrvenaFloaterFrm& form, PatientLookup& lookup, PatientSync& sync);

}  // namespace app
