/*
 * Copies a person from the dental records database into the journal database's KUNDER table,
 * either as a new row numbered from a shared counter or as an update of changed contact details,
 * and records each add or update in the switch log. AddOrEditPersonFromQ9ToTovald32 reads the
 * dental row, WriteJournalRow chooses between CreateRow and an update, and EndPersonWork then
 * rolls back whatever transactions are still open. BitBtn1Click does this for the patient looked
 * up and then switches the journal program, while UpdateAll and RunBatch walk every PERSONNR in
 * KUNDER in quiet mode and save the messages as a batch log. ConnectSync hands these entry points
 * to the form and the lookup.
 */
#include "app/sync.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dbtools/codepage.h"
#include "dbtools/environment.h"
#include "dbtools/text.h"

namespace app {
namespace {

// Checked, this item lets WriteJournalRow update a row that already exists; unchecked, existing
// rows are returned untouched.
constexpr char kEditExistingItem[] = "Redigerabefintligpatient1";
// Checked, this item makes the user confirm before a patient is added or, outside quiet mode,
// before an existing row is updated.
constexpr char kAskItem[] = "Frgainnanpatientlggstill1";
constexpr char kFetchFailure[] = "Det gick inte att hämta personuppgifter från Quentora Dental!";
constexpr char kOpenFailure[] = "Det gick inte att öppna aktuell patient!";
// Up to three tries with a pause between them, so at most two pauses of 500 ms.
constexpr int kCounterAttempts = 3;
constexpr std::chrono::milliseconds kCounterBackOff{500};

// No number could be had for a new patient: nothing is written.
class NoPatientNumber : public std::runtime_error {
 public:
  // Caught apart from other exceptions so that its message reaches the user without the
  // fetch-failure text in front of it.
  NoPatientNumber()
      : std::runtime_error("Det gick inte att lägga till patienten i Tovald32!\r\r"
                           "Inget nytt patientnummer kunde hämtas; patienten har inte sparats.") {}
};

// Replaces the query's whole SQL text, one entry per line, between BeginUpdate and EndUpdate.
void SetLines(dbtools::TNxAdoQuery& query, std::initializer_list<const char*> lines) {
  query.SQL.BeginUpdate();
  query.SQL.Clear();
  for (const char* line : lines) query.SQL.Add(line);
  query.SQL.EndUpdate();
}

// A UTF-8 continuation byte has its top two bits 10; for example, 0xA4 & 0xC0 gives 0x80.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text's characters, each as its UTF-8 bytes.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  size_t start = 0;
  // A character ends at each byte that is not a continuation byte. i runs up to text.size() so
  // that the last character is closed too. For example, "1ä2" (bytes 31 C3 A4 32) gives "1", "ä"
  // and "2", and empty text gives no characters.
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || !IsContinuation(text[i])) {
      characters.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  return characters;
}

bool AllDigits(std::string_view text) {
  // Empty text does not count as digits, so an empty year, month or day is rejected.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string LocalNowText() {
  const std::time_t t = std::time(nullptr);
  const std::tm* local = std::localtime(&t);  // the user-interface thread only
  // If the local time cannot be had, the batch head gets empty text instead of a time.
  if (!local) return {};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900,
                local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  return text;
}

}  // namespace

DentalName SplitDentalName(std::string_view nimi) {
  // A comma takes precedence over a blank; "A, B" gives "A" and "B", and with no comma "A B C"
  // splits at its first blank into "A" and "B C".
  size_t separator = nimi.find(',');
  if (separator == std::string_view::npos) separator = nimi.find(' ');
  // With no separator, the first member is empty and the whole text goes into the second.
  if (separator == std::string_view::npos) return {"", std::string(nimi)};
  return {dbtools::Trim(nimi.substr(0, separator)), dbtools::Trim(nimi.substr(separator + 1))};
}

// Five characters with no blank get a blank after the third, so "12345" is stored as "123 45". Any
// other shape is stored as given. Length is counted in characters, not bytes.
std::string JournalPostalCode(std::string_view postino) {
  const std::vector<std::string_view> characters = Characters(postino);
  if (characters.size() != 5 || postino.find(' ') != std::string_view::npos)
    return std::string(postino);
  std::string stored;
  for (size_t i = 0; i < characters.size(); ++i) {
    if (i == 3) stored += ' ';
    stored += characters[i];
  }
  return stored;
}

// Reverses JournalPostalCode for Differs: six characters that contain a blank lose the fourth
// character, so "123 45" becomes "12345" and can be compared with the dental database's value.
std::string ComparablePostalCode(std::string_view stored) {
  const std::vector<std::string_view> characters = Characters(stored);
  if (characters.size() != 6 || stored.find(' ') == std::string_view::npos)
    return std::string(stored);
  std::string comparable;
  for (size_t i = 0; i < characters.size(); ++i)
    if (i != 3) comparable += characters[i];
  return comparable;
}

std::optional<dbtools::DateTime> BirthDateOf(std::string_view personnr) {
  // The first eight characters are read as YYYYMMDD; shorter text or any non-digit means no date.
  if (personnr.size() < 8) return std::nullopt;
  const std::string_view year = personnr.substr(0, 4);
  const std::string_view month = personnr.substr(4, 2);
  const std::string_view day = personnr.substr(6, 2);
  if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day)) return std::nullopt;
  dbtools::DateTime date;
  date.year = std::stoi(std::string(year));
  date.month = std::stoi(std::string(month));
  date.day = std::stoi(std::string(day));
  if (date.year < 1 || !dbtools::IsValidDate(date.year, date.month, date.day)) return std::nullopt;
  // Day zero of the journal's dates and anything before it stand for no date at all.
  if (date <= dbtools::DateTime{}) return std::nullopt;
  return date;
}

// The second-to-last character decides: an odd digit gives "M", and anything else, including text
// shorter than two characters, gives "K". For example, "…-1234" ends in "34", and '3' is odd, so
// the result is "M".
std::string SexOf(std::string_view personnr) {
  const std::vector<std::string_view> characters = Characters(personnr);
  if (characters.size() < 2) return "K";
  const std::string_view c = characters[characters.size() - 2];
  return c == "1" || c == "3" || c == "5" || c == "7" || c == "9" ? "M" : "K";
}

std::string ConvertCodePage(std::string_view text, CodePageConversion conversion) {
  switch (conversion) {
    // The UTF-8 text is encoded in one code page and the bytes are read back in the other, so the
    // stored text matches what the journal program expects to see.
    case CodePageConversion::OemToAnsi: return dbtools::OemToUtf8(dbtools::Utf8ToAnsi(text));
    case CodePageConversion::AnsiToOem: return dbtools::AnsiToUtf8(dbtools::Utf8ToOem(text));
    case CodePageConversion::None: break;
  }
  return std::string(text);
}

// One person as the journal row takes it.
struct PatientSync::DentalPerson {
  // The dental number with the dash inserted, which is also the key QKUNDER is opened with.
  std::string personnr;  // normalised
  // Passed through ConvertCodePage with the form's choice of conversion.
  std::string firstName, surname, address, town;  // converted
  // Kept raw: Differs compares it with the stored code after ComparablePostalCode, and
  // WriteUpdateColumns stores it through JournalPostalCode.
  std::string postino;                            // as the dental database has it
  std::string puh, muupuh, mobile, email;
};

PatientSync::PatientSync(SyncPorts ports) : ports_(ports) {
  // sleep and nowText are members, so the back-off pause and the batch head's time can be
  // replaced; these are the real clock.
  sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  nowText = LocalNowText;

  Q9PersonData.Name = "Q9PersonData";
  Q9PersonData.SetConnection(&ports_.q9Database);
  Q9PersonData.SetLockType(dbtools::LockType::ReadOnly);
  // Every join is an inner join, so a person who lacks a basic-information row, a home clinic or a
  // known postal code returns no row and is reported as absent. The final AND belongs to the posti
  // join's condition.
  SetLines(Q9PersonData,
           {"select vaesto.nimi, vaesto.htun, vaesto.osoite, vaesto.postino, vaesto.puh,",
            "vaesto.muupuh, vaesto.sivs, posti.pnimi, vaesto.email, vaesto.mobile,",
            "DBPI.PaymentClass, DBPI.PatientCategory,  DBPI.MainProvider,DBPI.HomeClinicId, "
            "DCI.ClinicName",
            "from vaesto ",
            "inner join DENBasicPatientInformation DBPI ON vaesto.htun = DBPI.PersonId ",
            "inner join DENClinicInformation DCI on (DCI.clinicId = DBPI.HomeClinicId)",
            "inner join posti ON (vaesto.postino = posti.postinro)",
            "AND vaesto.htun =:personnr"});

  QKUNDER.Name = "QKUNDER";
  QKUNDER.SetConnection(&ports_.database1);
  // Not read-only: WriteJournalRow and CreateRow edit, insert and post through this query.
  SetLines(QKUNDER, {"SELECT * FROM KUNDER", "WHERE PERSONNR =:personnr"});

  lopnrQuery.Name = "lopnrQuery";
  lopnrQuery.SetConnection(&ports_.lopnrDatabase);
  // Reads and writes the counter row of one table and field, on its own connection, so a counter
  // commit does not depend on the journal row's transaction.
  SetLines(lopnrQuery, {"SELECT * FROM FIELDCOUNTERS", "WHERE TABLENAME =:tablename",
                        "AND FIELDNAME =:fieldname"});

  QPERSONNR.Name = "QPERSONNR";
  QPERSONNR.SetConnection(&ports_.database1);
  QPERSONNR.SetLockType(dbtools::LockType::ReadOnly);
  SetLines(QPERSONNR, {"SELECT PERSONNR FROM KUNDER", "ORDER BY PERSONNR"});
}

// Optional hook for running pending window messages; it does nothing when unset.
void PatientSync::ProcessMessages() {
  if (processMessages) processMessages();
}

void PatientSync::Report(bool quietmode, const std::string& text) {
  // In quiet mode the text goes to the batch list, otherwise to a message box.
  if (quietmode) {
    ports_.components.AddItem(kLogList, text);
  } else {
    ports_.messages.ShowInfo(text);
  }
}

std::int32_t PatientSync::AddOrEditPersonFromQ9ToTovald32(const std::string& pnr,
                                                          bool quietmode) {
  const JournalWork work(ports_.form);
  // Result: the PATIENTNR found or added, 0 when the dental database has no such person, and -1 on
  // any failure.
  std::int32_t result = -1;
  std::optional<std::string> failure;
  Q9PersonData.Close();
  // The parameter is set on the closed query, so the next Open reads this person.
  Q9PersonData.Params().ParamByName("personnr").SetText(pnr);
  try {
    // The dental database is only read; its transaction is rolled back at the end.
    if (!ports_.q9Database.InTransaction()) ports_.q9Database.BeginTrans();
    Q9PersonData.Open();
    if (Q9PersonData.IsEmpty()) {
      Report(quietmode, "Ingen patient med personnumret " + pnr + " i Quentora Dental:s databas");
      result = 0;
    } else {
      result = WriteJournalRow(pnr, quietmode);
    }
  } catch (const NoPatientNumber& error) {
    failure = error.what();
  } catch (const std::exception& error) {
    failure = std::string(kFetchFailure) + "\r\r" + error.what();
  }
  // Rolled back before the user reads why: a box left open must not hold the journal
  // database's locks against the other workstations.
  EndPersonWork();
  if (failure) {
    // Sets the flag that UpdateAll reads to mark the run as having failed patients and to open the
    // log.
    ports_.form.showerrorlist = true;
    Report(quietmode, *failure);
    result = -1;
  }
  return result;
}

std::int32_t PatientSync::WriteJournalRow(const std::string& pnr, bool quietmode) {
  const TOrvenaFloaterFrm& form = ports_.form;
  // When both flags are set, OEM-to-ANSI wins.
  const CodePageConversion conversion = form.ConvertOEMToAnsi   ? CodePageConversion::OemToAnsi
                                        : form.ConvertAnsiToOEM ? CodePageConversion::AnsiToOem
                                                                : CodePageConversion::None;
  const DentalName name = SplitDentalName(Q9PersonData.FieldByName("nimi").AsString());
  QKUNDER.Close();
  DentalPerson person;
  person.personnr = dbtools::InsertPersonnrDash(pnr);
  person.firstName = ConvertCodePage(name.firstName, conversion);
  person.surname = ConvertCodePage(name.surname, conversion);
  person.address = ConvertCodePage(Q9PersonData.FieldByName("osoite").AsString(), conversion);
  person.town = ConvertCodePage(Q9PersonData.FieldByName("pnimi").AsString(), conversion);
  person.postino = Q9PersonData.FieldByName("postino").AsString();
  person.puh = Q9PersonData.FieldByName("puh").AsString();
  person.muupuh = Q9PersonData.FieldByName("muupuh").AsString();
  person.mobile = Q9PersonData.FieldByName("mobile").AsString();
  person.email = dbtools::Trim(Q9PersonData.FieldByName("email").AsString());

  QKUNDER.Params().ParamByName("personnr").SetText(person.personnr);
  // The transaction is started before the row is opened, so the commit after Post covers both the
  // insert path and the update path.
  if (!ports_.database1.InTransaction()) ports_.database1.BeginTrans();
  QKUNDER.Open();
  if (QKUNDER.IsEmpty()) {
    const std::int32_t added = CreateRow(person);
    Record(SwitchEventKind::AddedPatient, person.personnr, added, quietmode);
    return added;
  }

  const std::int32_t patientnr = QKUNDER.FieldByName("PATIENTNR").AsInteger();
  // With editing turned off, an existing patient is never compared or updated.
  if (!ports_.components.Checked(kEditExistingItem)) return patientnr;
  const std::string stored = QKUNDER.FieldByName("PERSONNR").AsString();
  if (!Differs(person)) {
    if (quietmode) ports_.components.AddItem(kLogList, "Ingen förändring på " + stored);
    return patientnr;
  }
  // The question is asked only when not in quiet mode, so a batch updates without asking.
  if (!quietmode && ports_.components.Checked(kAskItem) &&
      ports_.messages.AskYesNo("Patientens adressuppgifter har ändrats!\r\rVill du uppdatera "
                               "Tovald32s databas med uppgifter från Quentora Dental?") ==
          dbtools::Answer::No)
    return patientnr;
  QKUNDER.Edit();
  WriteUpdateColumns(person);
  QKUNDER.Post();
  // Committed here, so the update survives the rollback in EndPersonWork.
  ports_.database1.CommitTrans();
  Record(SwitchEventKind::UpdatedPatient, person.personnr, patientnr, quietmode);
  if (quietmode) ports_.components.AddItem(kLogList, "Uppdaterat " + stored);
  return patientnr;
}

std::int32_t PatientSync::CreateRow(const DentalPerson& person) {
  // The row is inserted before a number is taken, so a failed counter can cancel the row.
  QKUNDER.Insert();
  // The counter is committed on its own connection, so the number is used up even if this row is
  // later cancelled or never posted.
  const std::int32_t patientnr = increaseCounterField("Kunder", "patientnr");
  // A patient under a number that is no number (-1, 0) would be lost among the failures.
  if (patientnr <= 0) {
    // Discards the inserted row before the exception reaches AddOrEditPersonFromQ9ToTovald32.
    QKUNDER.Cancel();
    throw NoPatientNumber();
  }
  QKUNDER.FieldByName("PATIENTNR").SetInteger(patientnr);
  QKUNDER.FieldByName("PERSONNR").SetString(person.personnr);
  // Fields a new row fills with empty strings; the update path leaves them as stored.
  for (const char* empty : {"BTEXT", "TEL3", "MALSMAN2", "TELMALSMAN2"})
    QKUNDER.FieldByName(empty).SetString("");
  WriteUpdateColumns(person);
  QKUNDER.Post();
  ports_.database1.CommitTrans();
  return patientnr;
}

bool PatientSync::Differs(const DentalPerson& person) {
  // Birth date, sex and town are not compared, so a change only in those does not count as a
  // difference.
  auto stored = [this](const char* column) { return QKUNDER.FieldByName(column).AsString(); };
  return stored("F_RNAMN") != person.firstName || stored("EFTERNAMN") != person.surname ||
         stored("TEL1") != person.puh || stored("TEL1NOT") != person.muupuh ||
         stored("ADRESS") != person.address || stored("EMAIL") != person.email ||
         stored("TEL2") != person.mobile ||
         ComparablePostalCode(stored("POSTNR")) != person.postino;
}

void PatientSync::WriteUpdateColumns(const DentalPerson& person) {
  QKUNDER.FieldByName("F_RNAMN").SetString(person.firstName);
  QKUNDER.FieldByName("EFTERNAMN").SetString(person.surname);
  // Without a valid birth date in the number, the stored FODELSEDAG is left as it is.
  if (const std::optional<dbtools::DateTime> birth = BirthDateOf(person.personnr))
    QKUNDER.FieldByName("FODELSEDAG").SetDateTime(*birth);
  QKUNDER.FieldByName("KON").SetString(SexOf(person.personnr));
  QKUNDER.FieldByName("ADRESS").SetString(person.address);
  QKUNDER.FieldByName("ORT").SetString(person.town);
  QKUNDER.FieldByName("POSTNR").SetString(JournalPostalCode(person.postino));
  QKUNDER.FieldByName("TEL1").SetString(person.puh);
  QKUNDER.FieldByName("TEL1NOT").SetString(person.muupuh);
  QKUNDER.FieldByName("TEL2").SetString(person.mobile);
  QKUNDER.FieldByName("EMAIL").SetString(person.email);
}

void PatientSync::EndPersonWork() {
  // Each query is closed before its connection is rolled back. Work committed earlier is not
  // affected.
  QKUNDER.Close();
  if (ports_.database1.InTransaction()) ports_.database1.RollbackTrans();
  Q9PersonData.Close();
  if (ports_.q9Database.InTransaction()) ports_.q9Database.RollbackTrans();
}

std::int32_t PatientSync::increaseCounterField(const std::string& table,
                                               const std::string& field) {
  dbtools::Connection& counters = ports_.lopnrDatabase;
  // Returns the new counter value: 1 when no counter row exists and one is inserted, and -1 after
  // three failed attempts.
  for (int attempt = 1; attempt <= kCounterAttempts; ++attempt) {
    lopnrQuery.Close();
    lopnrQuery.Params().ParamByName("tablename").SetText(table);
    lopnrQuery.Params().ParamByName("fieldname").SetText(field);
    try {
      // A transaction left open by an earlier failure is rolled back first, so each attempt starts
      // fresh.
      if (counters.InTransaction()) counters.RollbackTrans();
      counters.BeginTrans();
      lopnrQuery.Open();
      std::int64_t value = 1;
      if (lopnrQuery.RecordCount() == 1) {
        value = lopnrQuery.FieldByName("COUNTER").AsLargeInt() + 1;
        // For example, a stored 2147483647 gives 2147483648, which is more than int32 can hold.
        // The throw is caught below like a lost race, so all three attempts fail and the result is
        // -1.
        if (value > std::numeric_limits<std::int32_t>::max())
          throw std::runtime_error("The counter " + table + "/" + field + " has run out");
        lopnrQuery.Edit();
      } else {
        lopnrQuery.Insert();
        lopnrQuery.FieldByName("TABLENAME").SetString(table);
        lopnrQuery.FieldByName("FIELDNAME").SetString(field);
      }
      // Written only where the row still holds the value read: a workstation that was quicker
      // makes this post fail, and the next attempt reads its value.
      lopnrQuery.FieldByName("COUNTER").SetInteger(value);
      lopnrQuery.Post();
      counters.CommitTrans();
      lopnrQuery.Close();
      return static_cast<std::int32_t>(value);
    } catch (const std::exception&) {
      lopnrQuery.Close();
      try {
        if (counters.InTransaction()) counters.RollbackTrans();
      } catch (const std::exception&) {
        // The next attempt begins with a roll back of its own.
      }
      // No pause after the last attempt.
      if (attempt < kCounterAttempts) sleep(kCounterBackOff);
    }
  }
  return -1;
}

void PatientSync::Record(SwitchEventKind kind, const std::string& personnr,
                         std::int32_t patientnr, bool quietmode) {
  // Batch writes are logged with the batch cause; interactive writes use writeCause_, which
  // BitBtn1Click sets.
  ports_.form.switchLog->Record({kind, personnr, patientnr, quietmode ? kCauseBatch : writeCause_});
}

void PatientSync::SendToJournal(std::int32_t patientnr) {
  ports_.journal.SendPatientMessage(PatientMessageTarget::JournalProgram,
                                    ports_.form.MessageIds().setActivePatient, patientnr, 0, "",
                                    true);
  // The event records the looked-up number even when patientnr is 0.
  ports_.form.switchLog->Record({SwitchEventKind::SwitchedJournal, ports_.form.LookupPersonnr,
                                 patientnr, kCauseGoToJournal});
}

void PatientSync::BitBtn1Click() {
  TOrvenaFloaterFrm& form = ports_.form;
  writeCause_ = kCauseGoToJournal;
  // Resets writeCause_ on every exit from BitBtn1Click, whether by return, by exception or by
  // normal end.
  struct Restore {
    const char*& cause;
    ~Restore() { cause = kCauseAutomaticSwitch; }
  } restore{writeCause_};
  dbtools::TNxAdoQuery& found = ports_.lookup.QGETPATNR;
  // With no active lookup result, the journal program is sent patient number 0.
  if (!found.Active()) {
    SendToJournal(0);
    return;
  }
  try {
    const int rows = found.RecordCount();
    if (rows == 0) {
      const bool add = !ports_.components.Checked(kAskItem) ||
                       ports_.messages.AskYesNo("Patienten finns ej i Tovald32!\r\rVill du "
                                                "lägga till den?") == dbtools::Answer::Yes;
      // The user either agreed to the add or was not asked.
      if (add) {
        const std::int32_t added = AddOrEditPersonFromQ9ToTovald32(form.LookupPersonnr, false);
        SendToJournal(JournalTarget(added, 0));
      }
    } else if (rows == 1) {
      const std::int32_t patientnr = found.FieldByName("PATIENTNR").AsInteger();
      const std::int32_t updated =
          AddOrEditPersonFromQ9ToTovald32(found.FieldByName("PERSONNR").AsString(), false);
      SendToJournal(JournalTarget(updated, patientnr));
    }
    form.JournalPersonnr = form.LookupPersonnr;
    ports_.lookup.LookupPatient(form.LookupPersonnr, true, kCauseGoToJournal);
  } catch (const std::exception& error) {
    ports_.messages.ShowInfo(std::string(kOpenFailure) + "\r\r" + error.what());
  }
}

std::string PatientSync::LogFilePath() { return BatchLogPath(ports_.files); }

void PatientSync::UpdateAll() {
  Components& c = ports_.components;
  TOrvenaFloaterFrm& form = ports_.form;
  c.SetEnabled("Panel7", false);
  // Cleared first, so only failures in this run decide the outcome and whether the log is opened.
  form.showerrorlist = false;
  c.SetVisible("Panel10", true);
  c.ClearItems(kLogList);
  for (const std::string& line : BatchHeadLines(nowText())) c.AddItem(kLogList, line);
  // The boxes of the start, and from now on each box as it comes.
  if (batchRun) batchRun->SendNotesTo([&c](const std::string& line) { c.AddItem(kLogList, line); });
  c.BringToFront("Panel9");
  BatchExit outcome = BatchExit::AllDone;
  // Without a journal connection, RunBatch is skipped, so QPERSONNR is never opened.
  if (!ports_.database1.Opened()) {
    // The start went on without the journal database: nothing to work through.
    c.AddItem(kLogList, "ERROR \tUpdateAll: ingen anslutning till Tovald-databasen");
    form.showerrorlist = true;
    outcome = BatchExit::NotConnected;
  } else {
    try {
      RunBatch();
      // A patient failure does not stop the run; only an exception out of RunBatch gives
      // StoppedEarly.
      if (form.showerrorlist) outcome = BatchExit::SomePatientsFailed;
    } catch (const std::exception& error) {
      c.AddItem(kLogList, std::string("ERROR \tUpdateAll: ") + error.what());
      form.showerrorlist = true;
      outcome = BatchExit::StoppedEarly;
    }
  }
  c.AddItem(kLogList, BatchEndLine(outcome));
  std::string path;
  try {
    // path is set before saving so the error message can name it. If LogFilePath itself throws,
    // the message shows an empty path.
    path = LogFilePath();
    SaveBatchLog(ports_.store, path, c.Items(kLogList));
    // Where nobody can see the desktop, an opened log would only keep the session busy.
    if (form.showerrorlist && (!batchRun || batchRun->desktopVisible))
      ports_.shell.Execute("OPEN", path, "", dbtools::GetTempFolder(ports_.files),
                           dbtools::ShowState::Normal);
  } catch (const std::exception& error) {
    outcome = BatchExit::LogNotSaved;
    // Unattended: tell it, and still end, rather than leave a window that waits for nothing.
    ports_.messages.ShowError("Det gick inte att spara loggfilen " + path + "\r\r" + error.what());
  }
  // The batch run is told the final outcome, including LogNotSaved, before the window closes.
  if (batchRun) batchRun->End(outcome);
  c.Close();
}

void PatientSync::RunBatch() {
  Components& c = ports_.components;
  ProcessMessages();
  QPERSONNR.Close();
  QPERSONNR.Open();
  const int count = QPERSONNR.RecordCount();
  // With no rows, the progress bar is never set up.
  if (count == 0) return;
  c.SetProgressMax("ProgressBar1", count);
  c.SetProgressPosition("ProgressBar1", 0);
  QPERSONNR.First();
  // The progress shows the row at work and pending messages run around each patient, but no
  // more often than the eye can follow: under Wine every repainted label and every look at the
  // message queue is a round trip to the server, which would cost more than the patient's own
  // reads. The first and the last row are always shown. The interval counts from one showing
  // to the next, the patients' own work included.
  constexpr auto kInterval = std::chrono::milliseconds(25);
  // Starts one interval in the past so the first row is always shown. For example, at 10 ms per
  // patient, about every third row is shown.
  auto shown = steadyNow() - kInterval;
  // Stops at the count read or at the end of the rows, whichever comes first.
  for (int position = 1; position <= count && !QPERSONNR.Eof(); ++position) {
    const std::string personnr = QPERSONNR.FieldByName("PERSONNR").AsString();
    const auto now = steadyNow();
    const bool show = now - shown >= kInterval || position == count;
    if (show) {
      shown = now;
      c.SetProgressPosition("ProgressBar1", position);
      c.SetCaption("Label2", personnr);
      c.SetCaption("Label3",
                   "Aktiv post: " + std::to_string(position) + "/" + std::to_string(count));
      ProcessMessages();
    }
    // Quiet mode: the outcome goes to the list, and the return value is not used.
    AddOrEditPersonFromQ9ToTovald32(personnr, true);
    // Messages run again after a shown patient, so input that arrived during its work is handled.
    if (show) ProcessMessages();
    QPERSONNR.Next();
  }
}

void ConnectSync(TOrvenaFloaterFrm& form, PatientLookup& lookup, PatientSync& sync) {
  // The lambdas hold sync by reference, so sync must outlive the form and the lookup as long as
  // they can call these.
  form.seams.batchUpdate = [&sync] { sync.UpdateAll(); };
  form.seams.goToJournal = [&sync] { sync.BitBtn1Click(); };
  lookup.AddOrEditPersonFromQ9ToTovald32 = [&sync](const std::string& pnr, bool quietmode) {
    return sync.AddOrEditPersonFromQ9ToTovald32(pnr, quietmode);
  };
}

}  // namespace app
