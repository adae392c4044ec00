#include "app/lookup.h"

#include <ctime>
#include <exception>
#include <string_view>
#include <utility>

#include "dbtools/text.h"

namespace app {
namespace {

constexpr Color kClRed = Rgb(255, 0, 0);
constexpr Color kClAqua = Rgb(0, 255, 255);
constexpr Color kClYellow = Rgb(255, 255, 0);
constexpr Color kClLime = Rgb(0, 255, 0);
constexpr Color kClWhite = Rgb(255, 255, 255);

constexpr char kNotInJournal[] = "Patienten finns ej i Tovald32";
constexpr char kPatientCaption[] = "Aktuell patient:";
constexpr char kLockedCaption[] = "Låst patient:";
constexpr char kUnlockedCaption[] = "Upplåst patient:";
constexpr char kKunderFailure[] = "Det gick inte att öppna tabellen KUNDER!";
// The floater works as clinic 0.
constexpr int kClinicNumber = 0;

const char* const kCountPanels[] = {"Panel2", "Panel3", "Panel4", "Panel12", "Panel1"};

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

void PatientLookup::LookupPatient(const std::string& text, bool allowSwitch) {
  TOrvenaFloaterFrm& form = ports_.form;
  const JournalWork work(form);
  const std::string number = NormalizeLookupPersonnr(text);
  form.LookupPersonnr = number;
  form.CurrentPersonnr = number;
  form.DicomBilderCount = -1;

  QGETPATNR.Close();
  if (!ports_.database1.InTransaction()) ports_.database1.BeginTrans();
  QGETPATNR.Params().ParamByName("personnr").SetText("%" + number + "%");

  try {
    QGETPATNR.Open();
    if (ports_.components.Checked("BytlggtillpatientiTovalddirekt1") && QGETPATNR.IsEmpty() &&
        AddOrEditPersonFromQ9ToTovald32) {
      AddOrEditPersonFromQ9ToTovald32(form.CurrentPersonnr, false);
      QGETPATNR.Close();
      QGETPATNR.Open();
    }
    const int rows = QGETPATNR.RecordCount();
    if (rows == 0) {
      ShowNoPatient();
    } else if (rows > 1) {
      ShowSeveralPatients(rows);
    } else {
      ShowOnePatient(allowSwitch);
    }
  } catch (const std::exception& error) {
    ports_.messages.ShowInfo(std::string(kKunderFailure) + "\r\r" + error.what());
    // A database that did not answer in time (a lock held elsewhere, a server that stopped)
    // has shown nothing of this patient: the number stands in for the name, and the next tick
    // looks it up again instead of leaving the previous patient on show.
    // So too when the connection stays closed (the user declined to connect again); that
    // number is tried again when the patient changes, not at every tick.
    const auto* databaseError = dynamic_cast<const dbtools::DatabaseError*>(&error);
    const bool notAnswering =
        databaseError && (databaseError->TimedOut() || databaseError->ConnectionLost());
    if (notAnswering || !ports_.database1.Connected()) ShowUnreadPatient(number);
    if (notAnswering) form.CurrentPersonnr.clear();
  }

  for (dbtools::TNxAdoQuery* query : {&QANTALKDAGANTS, &QANTALBILDER, &QANTALREG, &QANTALDAGANTS})
    query->Close();
  if (ports_.database1.InTransaction()) ports_.database1.RollbackTrans();
  if (processMessages) processMessages();
}

void PatientLookup::ShowNoPatient() {
  TOrvenaFloaterFrm& form = ports_.form;
  Components& c = ports_.components;
  c.SetCaption("Label2", form.CurrentPersonnr);
  form.JournalPersonnr = kNoJournalPatient;
  ShowPlainPatientBar(c);
  c.SetFontColor("Label2", kClGreen);
  for (const char* panel : kCountPanels) {
    c.SetCaption(panel, "0");
    c.SetBackColor(panel, kClSilver);
  }
  ShowOverCounts(c, kNotInJournal);
  c.SetTrayHint(kNotInJournal);
  c.SetTrayImage(0);
}

// Nothing of the patient could be read: the number stands in for the name, and nothing of the
// patient shown before (lock state, counts, hint) stays beside it.
void PatientLookup::ShowUnreadPatient(const std::string& number) {
  Components& c = ports_.components;
  ShowPlainPatientBar(c);
  c.SetCaption("Label2", number);
  ShowOverCounts(c, kKunderFailure);
  c.SetTrayHint(kKunderFailure);
  c.SetTrayImage(0);
}

void PatientLookup::ShowSeveralPatients(int count) {
  Components& c = ports_.components;
  ShowPlainPatientBar(c);
  c.SetFontColor("Label2", kClGreen);
  c.SetTrayImage(0);
  c.SetCaption("Label2", "%" + ports_.form.CurrentPersonnr + "%");
  ShowOverCounts(c, "Det finns " + std::to_string(count) + " pat med sökt persnr");
}

void PatientLookup::ShowOnePatient(bool allowSwitch) {
  TOrvenaFloaterFrm& form = ports_.form;
  Components& c = ports_.components;
  const std::int32_t patientnr = QGETPATNR.FieldByName("PATIENTNR").AsInteger();
  const std::string personnr = QGETPATNR.FieldByName("PERSONNR").AsString();

  c.SetTrayImage(1);
  const std::string name = QGETPATNR.FieldByName("F_RNAMN").AsString() + " " +
                           QGETPATNR.FieldByName("EFTERNAMN").AsString();
  c.SetCaption("Label2", name);
  c.SetCaption("Panel6", name);
  c.SendToBack("Panel6");

  ShowLockState(patientnr);

  ShowCount("Panel2", kClAqua, "Det gick inte att kontrollera antal Daganteckningar!",
            [&] { return CountOf(QANTALDAGANTS, patientnr); });
  ShowCount("Panel12", kClLime, "Det gick inte att kontrollera antal Brev!",
            [&] { return CountOf(QANTALREMISSER, patientnr); });
  ShowCount("Panel3", kClYellow, "Det gick inte att kontrollera antal Konsultdaganteckningar!",
            [&] { return CountOf(QANTALKDAGANTS, patientnr); });
  ShowCount("Panel1", kClLime, "Det gick inte att kontrollera antal Bilder!",
            [&] { return ImageCount(patientnr, personnr); });
  ShowCount("Panel4", kClLime, "Det gick inte att kontrollera antal Registreringar!",
            [&] { return CountOf(QANTALREG, patientnr); });

  const std::string label2 = c.Caption("Label2");
  c.SetTrayHint(label2 + "\rAntal registreringar: " + c.Caption("Panel4") + "\rAntal bilder: " +
                c.Caption("Panel1") + "\rAntal daganteckningar: " + c.Caption("Panel2") +
                "\rAntal konsultdaganteckningar: " + c.Caption("Panel3"));
  c.SetCaption("Label4",
               label2 + ", Reg: " + c.Caption("Panel4") + ", Dagant: " + c.Caption("Panel2"));
  c.SetBackColor("Panel11", kClLime);

  if (c.Checked("BytlggtillpatientiTovalddirekt1") && allowSwitch &&
      patientnr != form.LastSwitchedPatientnr && AddOrEditPersonFromQ9ToTovald32) {
    // The patient is in the journal database (the row found above): the journal program goes
    // to it even when updating its details failed.
    const std::int32_t target =
        JournalTarget(AddOrEditPersonFromQ9ToTovald32(form.CurrentPersonnr, false), patientnr);
    ports_.journal.SendPatientMessage(PatientMessageTarget::JournalProgram,
                                      form.MessageIds().setActivePatient, target, 0, "", false);
    form.JournalPersonnr = form.CurrentPersonnr;
    form.LastSwitchedPatientnr = patientnr;
  }
}

void PatientLookup::ShowLockState(std::int32_t patientnr) {
  Components& c = ports_.components;
  QCHECKLOCKEDPATIENT.Close();
  QCHECKLOCKEDPATIENT.Params().ParamByName("patientnr").SetInteger(patientnr);
  QCHECKLOCKEDPATIENT.Params().ParamByName("kliniknr").SetInteger(kClinicNumber);
  QCHECKLOCKEDPATIENT.Open();
  const bool patLocked = QCHECKLOCKEDPATIENT.FieldByName("PATLOCKED").AsString() == "T";
  const dbtools::Field& end = QCHECKLOCKEDPATIENT.FieldByName("SLUTDATUM");
  const bool unlockEnded = !end.IsNull() && end.AsDateTime() < now();
  const bool noUnlock = QCHECKLOCKEDPATIENT.FieldByName("KLINIKNR").IsNull();
  if (patLocked && (noUnlock || unlockEnded)) {
    c.SetBackColor("Panel8", kClRed);
    c.SetFontColor("Label1", kClWhite);
    // The name in its usual green would vanish on the green bar: white on both coloured bars.
    c.SetFontColor("Label2", kClWhite);
    c.SetCaption("Label1", kLockedCaption);
  } else if (patLocked) {
    c.SetBackColor("Panel8", kClGreen);
    c.SetFontColor("Label1", kClWhite);
    c.SetFontColor("Label2", kClWhite);
    c.SetCaption("Label1", kUnlockedCaption);
  } else {
    c.SetBackColor("Panel8", kClBtnFace);
    c.SetFontColor("Label1", kClBlack);
    c.SetFontColor("Label2", kClGreen);
    c.SetCaption("Label1", kPatientCaption);
  }
}

void PatientLookup::ShowCount(const char* panel, Color aboveZero, const char* failure,
                              const std::function<std::int64_t()>& count) {
  try {
    const std::int64_t value = count();
    ports_.components.SetCaption(panel, std::to_string(value));
    ports_.components.SetBackColor(panel, value > 0 ? aboveZero : kClSilver);
  } catch (const std::exception& error) {
    ports_.messages.ShowInfo(std::string(failure) + "\r\r" + error.what());
  }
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
  if (form.DicomBilderCount == -1) form.DicomBilderCount = GetDicomImageCount(personnr);
  return images + form.DicomBilderCount;
}

void PatientLookup::CountPanelDblClick(int tabCode) {
  if (!QGETPATNR.Active()) return;
  const std::int32_t patientnr =
      QGETPATNR.IsEmpty() ? 0 : QGETPATNR.FieldByName("PATIENTNR").AsInteger();
  ports_.journal.SendPatientMessage(PatientMessageTarget::JournalProgram,
                                    ports_.form.MessageIds().setActiveFlik, patientnr, tabCode, "",
                                    true);
}

void ConnectLookup(TOrvenaFloaterFrm& form, PatientLookup& lookup) {
  form.seams.lookupPatient = [&lookup](const std::string& personnr) {
    lookup.LookupPatient(personnr, true);
  };
  form.seams.countPanelDblClick = [&lookup](int tabCode) { lookup.CountPanelDblClick(tabCode); };
}

}  // namespace app
