#include "app/received_personnr.h"

#include <cstddef>
#include <utility>

#include "dbtools/text.h"

namespace app {
namespace {

// Shorter texts are no personal identity number; they are not looked up.
constexpr std::size_t kShortestPersonnr = 6;

std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::string DifferentPatientsText(const std::string& journalPersonnr,
                                  const std::string& dentalPersonnr) {
  return "VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\rTovald: " +
         journalPersonnr + "\r" + "Quentora Dental: " + dentalPersonnr;
}

ReceivedPersonnr::ReceivedPersonnr(
    TOrvenaFloaterFrm& form, Components& components, DifferentPatientWarning& warning,
    std::function<void(const std::string&, bool)> lookupPatient)
    : form_(form),
      components_(components),
      warning_(warning),
      lookupPatient_(std::move(lookupPatient)) {}

void ReceivedPersonnr::Handle() {
  // A copy: a further announcement can replace msgpersonnr while the warning is open.
  const std::string received = form_.msgpersonnr;
  if (CharacterCount(dbtools::Trim(received)) < kShortestPersonnr) return;
  form_.JournalPersonnr = received;
  SwitchLog& log = *form_.switchLog;
  log.Record({SwitchEventKind::JournalAnnounced, received, 0, kCauseJournalProgram});
  const bool warn = !form_.DentalPersonnr.empty() &&
                    form_.DentalPersonnr != form_.JournalPersonnr &&
                    components_.Checked(kWarnItem);
  if (warn) {
    const std::string text = DifferentPatientsText(form_.JournalPersonnr, form_.DentalPersonnr);
    const std::string dentalShows = std::string(kCauseDentalSystem) + ": " + form_.DentalPersonnr;
    if (warningOpen_) {
      warning_.SetText(text);
      log.Record({SwitchEventKind::WarningShown, received, 0, dentalShows});
      return;
    }
    warningOpen_ = true;
    log.Record({SwitchEventKind::WarningShown, received, 0, dentalShows});
    try {
      warning_.ShowModal(text);
    } catch (...) {
      warningOpen_ = false;
      throw;
    }
    // Still marked open: nobody but the user closed it.
    if (warningOpen_)
      log.Record({SwitchEventKind::WarningClosed, form_.JournalPersonnr, 0, kCauseClosedByUser});
    warningOpen_ = false;
    return;
  }
  if (warningOpen_) {
    // The programs agree again (or the dental system shows no patient): the warning no longer
    // holds.
    warningOpen_ = false;
    log.Record({SwitchEventKind::WarningClosed, received, 0, kCausePatientsAgree});
    warning_.Close();
  }
  // Switching not allowed: the journal program already shows this patient.
  if (lookupPatient_) lookupPatient_(received, false);
}

void ConnectReceivedPersonnr(TOrvenaFloaterFrm& form, ReceivedPersonnr& received) {
  form.seams.receivedPersonnr = [&received] { received.Handle(); };
}

}  // namespace app
