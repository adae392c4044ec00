#pragma once
// LookupPatient: finds a personal identity number in the journal database's KUNDER and fills the
// floater window with the patient's name, lock state and counts of journal items, and the tray
// icon and its hint. Also the count panels' double-clicks, which open the patient's matching tab
// in the journal program.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "app/components.h"
#include "app/floater_form.h"
#include "app/journal_link.h"
#include "dbtools/database.h"
#include "dbtools/db_values.h"
#include "dbtools/fault.h"
#include "dbtools/messages.h"
#include "dbtools/nx_ado_query.h"

namespace app {

// The number as the lookup searches it: without a leading "pnr=" and with a hyphen before the
// last four characters when it has none.
std::string NormalizeLookupPersonnr(const std::string& text);

// The patient the journal program is sent to once AddOrEditPersonFromQ9ToTovald32 returned
// `updated` for the patient `found` in the journal database (0: none was found). A failure (-1)
// or a person the dental database lacks (0) has been told: the patient found stays the target,
// and without one it is none (0), never -1.
std::int32_t JournalTarget(std::int32_t updated, std::int32_t found);

struct LookupPorts {
  TOrvenaFloaterFrm& form;  // the patient state and DicomBilderCount
  Components& components;
  dbtools::Messages& messages;
  dbtools::Connection& database1;  // the journal database
  JournalLink& journal;
};

class PatientLookup {
 public:
  explicit PatientLookup(LookupPorts ports);
  PatientLookup(const PatientLookup&) = delete;
  PatientLookup& operator=(const PatientLookup&) = delete;

  // The journal database's version as read at start-up (-1 when unknown). Before version 5 a
  // letter hangs on the patient itself, from 5 on on one of the patient's registrations.
  void SetDatabaseVersion(int version);

  // DICOM image access is on (decided at start-up).
  bool dicomActive = false;
  // The counters-table value DICOMSETTINGS/USEONLYDICOM is 1: with DICOM on, images are counted
  // on the DICOM sources only.
  bool useOnlyDicom = false;
  // The image manager's GetDicomDataSetCount, building the manager first when there is none.
  // Empty: no DICOM sources, so 0.
  std::function<std::int32_t(const std::string& personnr)> dicomDataSetCount;
  // Adds a patient missing from the journal database, or updates it, from the dental records
  // database; returns its patient number (-1 or 0 on failure, reported by itself). Empty: the
  // automatic switch of the journal program is not available and nothing is added or switched.
  std::function<std::int32_t(const std::string& pnr, bool quietmode)>
      AddOrEditPersonFromQ9ToTovald32;
  // Lets the window handle what arrived during the lookup.
  std::function<void()> processMessages;
  // Paints the window now: the new number is on screen before the lookup waits on anything.
  std::function<void()> repaint;
  // The current local date and time, against which an unlock's end date is read.
  std::function<dbtools::DateTime()> now;

  // `allowSwitch`: the journal program may be switched to the patient (not when the number came
  // from the journal program itself). `cause`: what asked, for the switch log.
  void LookupPatient(const std::string& text, bool allowSwitch,
                     const char* cause = kCauseDentalSystem);
  // 0 while DICOM image access is off.
  std::int32_t GetDicomImageCount(const std::string& personnr);
  // A double-click on a count panel: the journal program opens the looked-up patient's tab.
  void CountPanelDblClick(int tabCode);

  // The lookup's queries on Database1. QGETPATNR stays open after a lookup: "Gå till Tovald32"
  // and the count panels read the patient from it.
  dbtools::TNxAdoQuery QGETPATNR;
  dbtools::TNxAdoQuery QCHECKLOCKEDPATIENT;
  dbtools::TNxAdoQuery QANTALDAGANTS;
  dbtools::TNxAdoQuery QANTALKDAGANTS;
  dbtools::TNxAdoQuery QANTALREG;
  dbtools::TNxAdoQuery QANTALBILDER;
  dbtools::TNxAdoQuery QANTALREMISSER;

 private:
  void ShowNoPatient();
  void ShowSeveralPatients(int count);
  // A read that failed: the number alone with `sentence` over the counts, looked up again at the
  // next tick; a box with the error only when the fault is not the one told last.
  void ShowFailedRead(const std::string& number, const char* sentence, const std::string& where,
                      const std::exception& error);
  // Reads the lock state, then the counts, and shows the patient when all of them could be read;
  // switches the journal program to the patient in any case. Raises a ReadFailure.
  void ShowOnePatient(bool allowSwitch, const char* cause);
  LockState ReadLockState(std::int32_t patientnr);
  std::int64_t CountOf(dbtools::TNxAdoQuery& query, std::int32_t patientnr);
  std::int64_t ImageCount(std::int32_t patientnr, const std::string& personnr);

  LookupPorts ports_;
  // The fault last told in a box; while it lasts, later lookups tell it in the window only.
  dbtools::FaultMemory faults_;
};

// Routes the window's command-line lookup (switching allowed) and the count panels'
// double-clicks to `lookup`.
void ConnectLookup(TOrvenaFloaterFrm& form, PatientLookup& lookup);

}  // namespace app
