#pragma once
// What the floater does with a number that the journal program announced: it looks the patient
// up without switching the journal program back, or, when the dental records system shows
// another patient, warns that the two programs show different patients.
#include <functional>
#include <string>

#include "app/components.h"
#include "app/floater_form.h"

namespace app {

inline constexpr char kWarnItem[] = "Varnaomolikapatienteraktiva1";

// The warning's text: the journal program's number, then the dental records system's.
std::string DifferentPatientsText(const std::string& journalPersonnr,
                                  const std::string& dentalPersonnr);

// The different-patient warning, TfrmVarning.
class DifferentPatientWarning {
 public:
  virtual ~DifferentPatientWarning() = default;
  // Shows the warning with the text (CR breaks lines) and returns once it has closed. The
  // window's timers keep running meanwhile, so a further announcement can arrive inside it.
  virtual void ShowModal(const std::string& text) = 0;
  // The open warning shows this text instead.
  virtual void SetText(const std::string& text) = 0;
  // Closes the open warning; its ShowModal returns.
  virtual void Close() = 0;
};

class ReceivedPersonnr {
 public:
  // `lookupPatient` is LookupPatient(text, allowSwitch).
  ReceivedPersonnr(TOrvenaFloaterFrm& form, Components& components,
                   DifferentPatientWarning& warning,
                   std::function<void(const std::string& text, bool allowSwitch)> lookupPatient);
  ReceivedPersonnr(const ReceivedPersonnr&) = delete;
  ReceivedPersonnr& operator=(const ReceivedPersonnr&) = delete;

  // The form's msgpersonnr, a tenth of a second after it arrived. One warning is open at a
  // time: an announcement while it is open that still warns shows its numbers in the open
  // warning; one that no longer warns closes it and is looked up.
  void Handle();

 private:
  TOrvenaFloaterFrm& form_;
  Components& components_;
  DifferentPatientWarning& warning_;
  std::function<void(const std::string&, bool)> lookupPatient_;
  // A warning is open; cleared when the programs agree again and the floater closes it.
  bool warningOpen_ = false;
};

// Routes the window's received numbers to `received`.
void ConnectReceivedPersonnr(TOrvenaFloaterFrm& form, ReceivedPersonnr& received);

}  // namespace app
