#include "app/lookup.h"

#include <ctime>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "dbtools/text.h"
#include "dbtools/waiting.h"

namespace app {
namespace {

constexpr Color kClAqua = Rgb(0, 255, 255);
constexpr Color kClYellow = Rgb(255, 255, 0);
constexpr Color kClLime = Rgb(0, 255, 0);

constexpr char kNotInJournal[] = "Patienten finns ej i Tovald32";
constexpr char kKunderFailure[] = "Det gick inte att öppna tabellen KUNDER!";
constexpr char kImagesFailure[] = "Det gick inte att kontrollera antal Bilder!";
// The floater works as clinic 0.
constexpr int kClinicNumber = 0;

// Where a fault of the image count's DICOM part happened, apart from the journal database's.
constexpr char kDicomSources[] = "DICOM";

// A read of the lookup that failed: the sentence that tells which, and the error.
struct ReadFailure {
  const char* sentence;
  std::string where;
  std::exception_ptr error;
};

// Marks whether the lookup reads, and may be given up when its patient leaves the screen, or
// writes: writes run to their end, since a patient half added helps nobody.
class ReadingMark {
 public:
  ReadingMark(TOrvenaFloaterFrm& form, bool reading) : form_(form), before_(form.lookupReading) {
    form_.lookupReading = reading;
  }
  ~ReadingMark() { form_.lookupReading = before_; }
  ReadingMark(const ReadingMark&) = delete;
  ReadingMark& operator=(const ReadingMark&) = delete;

 private:
  TOrvenaFloaterFrm& form_;
  bool before_;
};

void SetLines(dbtools::TNxAdoQuery& query, std::initializer_list<const char*> lines) {
  query.SQL.BeginUpdate();
  query.SQL.Clear();
  for (const char* line : lines) query.SQL.Add(line);
  query.SQL.EndUpdate();
}

void PrepareCount(dbtools::TNxAdoQuery& query, const char* name, dbtools::Connection& connection,
                  const char* table) {
  query.Name = name;
  query.SetConnection(&connection);
  query.SetLockType(dbtools::LockType::ReadOnly);
  const std::string first = std::string("SELECT COUNT(") + table + ".LOPNR) AS RESULT FROM";
  const std::string second = std::string(table) + ", KUNDER";
  const std::string third = std::string("WHERE KUNDER.PATIENTNR = ") + table + ".PATIENTNR";
  SetLines(query,
           {first.c_str(), second.c_str(), third.c_str(), "AND KUNDER.PATIENTNR =:patientnr"});
}

dbtools::DateTime LocalNow() {
  const std::time_t t = std::time(nullptr);
  const std::tm* local = std::localtime(&t);  // the user-interface thread only
  if (!local) return {};
  return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
          local->tm_hour,        local->tm_min,     local->tm_sec};
}

}  // namespace

std::string NormalizeLookupPersonnr(const std::string& text) {
  std::string number = text;
  // The marker stands at the start when it is there at all.
  if (number.find("pnr=") != std::string::npos) number.erase(0, 4);
  return dbtools::InsertPersonnrDash(number);
}

std::int32_t JournalTarget(std::int32_t updated, std::int32_t found) {
  return updated > 0 ? updated : found;
}

PatientLookup::PatientLookup(LookupPorts ports) : ports_(ports) {
  now = LocalNow;
  dbtools::Connection& db = ports_.database1;
  QGETPATNR.Name = "QGETPATNR";
  QGETPATNR.SetConnection(&db);
  QGETPATNR.SetLockType(dbtools::LockType::ReadOnly);
  SetLines(QGETPATNR, {"SELECT PERSONNR, F_RNAMN, EFTERNAMN, PATIENTNR FROM KUNDER",
                       "WHERE PERSONNR LIKE :personnr"});

  QCHECKLOCKEDPATIENT.Name = "QCHECKLOCKEDPATIENT";
  QCHECKLOCKEDPATIENT.SetConnection(&db);
  QCHECKLOCKEDPATIENT.SetLockType(dbtools::LockType::ReadOnly);
  SetLines(QCHECKLOCKEDPATIENT,
           {"SELECT KUNDER.PATIENTNR, UNLOCKEDKLINIKER.SLUTDATUM, UNLOCKEDKLINIKER.KLINIKNR, "
            "PATLOCKED",
            "FROM KUNDER LEFT JOIN UNLOCKEDKLINIKER ON KUNDER.PATIENTNR = "
            "UNLOCKEDKLINIKER.PATIENTNR AND",
            "UNLOCKEDKLINIKER.KLINIKNR =:kliniknr", "WHERE KUNDER.PATIENTNR =:patientnr"});

  PrepareCount(QANTALDAGANTS, "QANTALDAGANTS", db, "PATDAGANT");
  PrepareCount(QANTALKDAGANTS, "QANTALKDAGANTS", db, "KONSULTDAGANT");
  PrepareCount(QANTALREG, "QANTALREG", db, "PATREG");
  QANTALBILDER.Name = "QANTALBILDER";
  QANTALBILDER.SetConnection(&db);
  QANTALBILDER.SetLockType(dbtools::LockType::ReadOnly);
  SetLines(QANTALBILDER,
           {"SELECT COUNT (DISTINCT PATBILDER.LOPNR) AS RESULT FROM", "PATBILDER, KUNDER",
            "WHERE KUNDER.PATIENTNR = PATBILDER.PATIENTNR", "AND KUNDER.PATIENTNR =:patientnr"});
  QANTALREMISSER.Name = "QANTALREMISSER";
  QANTALREMISSER.SetConnection(&db);
  QANTALREMISSER.SetLockType(dbtools::LockType::ReadOnly);
  SetLines(QANTALREMISSER,
           {"SELECT COUNT(REMISS.LOPNR) AS RESULT FROM", "PATREG, KUNDER, REMISS",
            "WHERE KUNDER.PATIENTNR = PATREG.PATIENTNR", "AND KUNDER.PATIENTNR =:patientnr",
            "AND REMISS.PATIENTNR = PATREG.LOPNR"});
}

void PatientLookup::SetDatabaseVersion(int version) {
  if (version >= 5) return;
  SetLines(QANTALREMISSER,
           {"SELECT COUNT(REMISS.LOPNR) AS RESULT FROM", "KUNDER, REMISS",
            "WHERE KUNDER.PATIENTNR = REMISS.PATIENTNR", "AND KUNDER.PATIENTNR =:patientnr"});
  QANTALREMISSER.Params().ParamByName("patientnr").SetDataType(dbtools::FieldType::Integer);
}

std::int32_t PatientLookup::GetDicomImageCount(const std::string& personnr) {
  if (!dicomActive || !dicomDataSetCount) return 0;
  return dicomDataSetCount(personnr);
}

void PatientLookup::LookupPatient(const std::string& text, bool allowSwitch, const char* cause) {
  TOrvenaFloaterFrm& form = ports_.form;
  const JournalWork work(form);
  const std::string number = NormalizeLookupPersonnr(text);
  form.LookupPersonnr = number;
  form.CurrentPersonnr = number;
  form.DicomBilderCount = -1;
  form.lookupSuperseded = false;
  // Before anything is waited for: the new number, and nothing of the patient shown before
  // (neither on screen nor in the query that the count panels and "Gå till Tovald32" read).
  QGETPATNR.Close();
  ShowNumberOnly(ports_.components, number, kReadingPatient);
  if (repaint) repaint();

  try {
    const ReadingMark reading(form, true);
    if (!ports_.database1.InTransaction()) ports_.database1.BeginTrans();
    QGETPATNR.Params().ParamByName("personnr").SetText("%" + number + "%");
    QGETPATNR.Open();
    if (ports_.components.Checked("BytlggtillpatientiTovalddirekt1") && QGETPATNR.IsEmpty() &&
        AddOrEditPersonFromQ9ToTovald32) {
      {
        const ReadingMark writing(form, false);
        AddOrEditPersonFromQ9ToTovald32(form.CurrentPersonnr, false);
      }
      QGETPATNR.Close();
      QGETPATNR.Open();
    }
    const int rows = QGETPATNR.RecordCount();
    if (rows == 0) {
      ShowNoPatient();
    } else if (rows > 1) {
      ShowSeveralPatients(rows);
    } else {
      ShowOnePatient(allowSwitch, cause);
    }
    faults_.Clear();
  } catch (const dbtools::WorkAbandoned&) {
    // The dental records system shows another patient by now, and the window its number; the
    // watcher looks that one up next. Nothing of this one is shown.
    form.CurrentPersonnr.clear();
  } catch (const ReadFailure& failure) {
    try {
      std::rethrow_exception(failure.error);
    } catch (const std::exception& error) {
      ShowFailedRead(number, failure.sentence, failure.where, error);
    }
  } catch (const std::exception& error) {
    ShowFailedRead(number, kKunderFailure, ports_.database1.Name, error);
  }

  for (dbtools::TNxAdoQuery* query : {&QANTALKDAGANTS, &QANTALBILDER, &QANTALREG, &QANTALDAGANTS})
    query->Close();
  try {
    if (ports_.database1.InTransaction()) ports_.database1.RollbackTrans();
  } catch (const std::exception&) {
    // A connection that fails its roll back is reconnected by its next command.
  }
  if (processMessages) processMessages();
}

void PatientLookup::ShowFailedRead(const std::string& number, const char* sentence,
                                   const std::string& where, const std::exception& error) {
  // Nothing of the patient shown before stays beside the number, and the number counts as not
  // looked up: the watcher's next tick tries it again. While the same fault lasts, the window
  // alone tells it; a box each second would keep the user from working.
  ShowNumberOnly(ports_.components, number, sentence);
  ports_.form.CurrentPersonnr.clear();
  if (faults_.IsNew(where, error))
    ports_.messages.ShowInfo(std::string(sentence) + "\r\r" + error.what());
}

void PatientLookup::ShowNoPatient() {
  ports_.form.JournalPersonnr = kNoJournalPatient;
  Components& c = ports_.components;
  ShowNumberOnly(c, ports_.form.CurrentPersonnr, kNotInJournal);
  // A patient missing from the journal has nothing in it: zero counts, not unknown ones.
  for (const char* panel : kCountPanels) c.SetCaption(panel, "0");
}

void PatientLookup::ShowSeveralPatients(int count) {
  // The search pattern in the name's place; nothing of the patient shown before.
  ShowNumberOnly(ports_.components, "%" + ports_.form.CurrentPersonnr + "%",
                 "Det finns " + std::to_string(count) + " pat med sökt persnr");
}

void PatientLookup::ShowOnePatient(bool allowSwitch, const char* cause) {
  TOrvenaFloaterFrm& form = ports_.form;
  Components& c = ports_.components;
  const std::int32_t patientnr = QGETPATNR.FieldByName("PATIENTNR").AsInteger();
  const std::string personnr = QGETPATNR.FieldByName("PERSONNR").AsString();
  const std::string name = QGETPATNR.FieldByName("F_RNAMN").AsString() + " " +
                           QGETPATNR.FieldByName("EFTERNAMN").AsString();

  // Everything is read before anything of the patient is shown, so that a read that fails
  // leaves no half of a patient on screen.
  struct Count {
    const char* panel;
    Color aboveZero;
    const char* failure;
    std::function<std::int64_t()> read;
    std::int64_t value = 0;
  };
  Count counts[] = {
      {"Panel2", kClAqua, "Det gick inte att kontrollera antal Daganteckningar!",
       [&] { return CountOf(QANTALDAGANTS, patientnr); }},
      {"Panel12", kClLime, "Det gick inte att kontrollera antal Brev!",
       [&] { return CountOf(QANTALREMISSER, patientnr); }},
      {"Panel3", kClYellow, "Det gick inte att kontrollera antal Konsultdaganteckningar!",
       [&] { return CountOf(QANTALKDAGANTS, patientnr); }},
      {"Panel1", kClLime, kImagesFailure, [&] { return ImageCount(patientnr, personnr); }},
      {"Panel4", kClLime, "Det gick inte att kontrollera antal Registreringar!",
       [&] { return CountOf(QANTALREG, patientnr); }},
  };
  std::optional<ReadFailure> failure;
  LockState lock = LockState::Plain;
  try {
    lock = ReadLockState(patientnr);
  } catch (const dbtools::WorkAbandoned&) {
    throw;
  } catch (const std::exception&) {
    failure = ReadFailure{kKunderFailure, ports_.database1.Name, std::current_exception()};
  }
  for (Count& count : counts) {
    if (failure) break;
    try {
      count.value = count.read();
    } catch (const dbtools::WorkAbandoned&) {
      throw;
    } catch (const ReadFailure& dicomFailure) {
      failure = dicomFailure;
    } catch (const std::exception&) {
      failure = ReadFailure{count.failure, ports_.database1.Name, std::current_exception()};
    }
  }

  if (!failure) {
    c.SetTrayImage(1);
    c.SetCaption("Label2", name);
    c.SetCaption("Panel6", name);
    c.SendToBack("Panel6");
    ShowPatientBar(c, lock);
    for (const Count& count : counts) {
      c.SetCaption(count.panel, std::to_string(count.value));
      c.SetBackColor(count.panel, count.value > 0 ? count.aboveZero : kClSilver);
    }
    const std::string label2 = c.Caption("Label2");
    c.SetTrayHint(label2 + "\rAntal registreringar: " + c.Caption("Panel4") + "\rAntal bilder: " +
                  c.Caption("Panel1") + "\rAntal daganteckningar: " + c.Caption("Panel2") +
                  "\rAntal konsultdaganteckningar: " + c.Caption("Panel3"));
    c.SetCaption("Label4",
                 label2 + ", Reg: " + c.Caption("Panel4") + ", Dagant: " + c.Caption("Panel2"));
    c.SetBackColor("Panel11", kClLime);
    form.switchLog->Record({SwitchEventKind::LookedUp, personnr, patientnr, cause});
  }

  // The patient is in the journal database (the row found above), whatever its counts gave:
  // the journal program goes to it even when updating its details failed.
  if (c.Checked("BytlggtillpatientiTovalddirekt1") && allowSwitch &&
      patientnr != form.LastSwitchedPatientnr && AddOrEditPersonFromQ9ToTovald32) {
    const ReadingMark writing(form, false);
    const std::int32_t target =
        JournalTarget(AddOrEditPersonFromQ9ToTovald32(form.CurrentPersonnr, false), patientnr);
    ports_.journal.SendPatientMessage(PatientMessageTarget::JournalProgram,
                                      form.MessageIds().setActivePatient, target, 0, "", false);
    form.switchLog->Record({SwitchEventKind::SwitchedJournal, personnr, target, kCauseAutomaticSwitch});
    form.JournalPersonnr = form.CurrentPersonnr;
    form.LastSwitchedPatientnr = patientnr;
  }
  if (failure) throw *failure;
}

LockState PatientLookup::ReadLockState(std::int32_t patientnr) {
  QCHECKLOCKEDPATIENT.Close();
  QCHECKLOCKEDPATIENT.Params().ParamByName("patientnr").SetInteger(patientnr);
  QCHECKLOCKEDPATIENT.Params().ParamByName("kliniknr").SetInteger(kClinicNumber);
  QCHECKLOCKEDPATIENT.Open();
  const bool patLocked = QCHECKLOCKEDPATIENT.FieldByName("PATLOCKED").AsString() == "T";
  const dbtools::Field& end = QCHECKLOCKEDPATIENT.FieldByName("SLUTDATUM");
  const bool unlockEnded = !end.IsNull() && end.AsDateTime() < now();
  const bool noUnlock = QCHECKLOCKEDPATIENT.FieldByName("KLINIKNR").IsNull();
  if (patLocked && (noUnlock || unlockEnded)) return LockState::Locked;
  return patLocked ? LockState::Unlocked : LockState::Plain;
}

std::int64_t PatientLookup::CountOf(dbtools::TNxAdoQuery& query, std::int32_t patientnr) {
  query.Close();
  query.Params().ParamByName("patientnr").SetInteger(patientnr);
  query.Open();
  return query.FieldByName("RESULT").AsLargeInt();
}

std::int64_t PatientLookup::ImageCount(std::int32_t patientnr, const std::string& personnr) {
  std::int64_t images = 0;
  if (!(dicomActive && useOnlyDicom)) {
    images += CountOf(QANTALBILDER, patientnr);
    QANTALBILDER.Close();
  }
  TOrvenaFloaterFrm& form = ports_.form;
  // The number as stored, which is what the DICOM sources know the patient by.
  if (form.DicomBilderCount == -1) {
    try {
      form.DicomBilderCount = GetDicomImageCount(personnr);
    } catch (const dbtools::WorkAbandoned&) {
      throw;
    } catch (const std::exception&) {
      throw ReadFailure{kImagesFailure, kDicomSources, std::current_exception()};
    }
  }
  return images + form.DicomBilderCount;
}

void PatientLookup::CountPanelDblClick(int tabCode) {
  if (!QGETPATNR.Active()) return;
  const std::int32_t patientnr =
      QGETPATNR.IsEmpty() ? 0 : QGETPATNR.FieldByName("PATIENTNR").AsInteger();
  ports_.journal.SendPatientMessage(PatientMessageTarget::JournalProgram,
                                    ports_.form.MessageIds().setActiveFlik, patientnr, tabCode, "",
                                    true);
  ports_.form.switchLog->Record({SwitchEventKind::SwitchedJournal, ports_.form.LookupPersonnr,
                                 patientnr, kCauseCountDoubleClick});
}

void ConnectLookup(TOrvenaFloaterFrm& form, PatientLookup& lookup) {
  form.seams.lookupPatient = [&lookup](const std::string& personnr) {
    lookup.LookupPatient(personnr, true, kCauseCommandLine);
  };
  form.seams.countPanelDblClick = [&lookup](int tabCode) { lookup.CountPanelDblClick(tabCode); };
}

}  // namespace app
