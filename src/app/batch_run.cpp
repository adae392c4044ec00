/*
 * Keeps a batch run's log and exit code, and stands in for the dialogs and forms that would
 * otherwise wait for someone at the screen. BatchRun collects lines through Note. It buffers them
 * until SendNotesTo attaches a log list, then passes each new line straight on, and it keeps only
 * the first exit told to End. A run that ends before its batch writes its log through
 * EndBeforeBatch: BatchHeadLines, the buffered notes and BatchEndLine go to SaveBatchLog.
 * UnattendedDialogs, UnattendedChooser and UnattendedLoginForm never wait past a limit for input,
 * and each box or form they handle leaves one line through Note.
 */
#include "app/batch_run.h"

#include "dbtools/codepage.h"
#include "dbtools/environment.h"
#include "dbtools/strconv.h"
#include "dbtools/text.h"

namespace app {
namespace {

// A box's text on one log line.
std::string OneLine(const std::string& text) {
  // Each run of CR and LF becomes at most one space, and a break at the start or right after a
  // space adds nothing. For example, "Fel\r\n\r\nData" gives "Fel Data".
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string BatchEndLine(BatchExit exit) {
  std::string why;
  switch (exit) {
    case BatchExit::AllDone: why = "alla patienter genomgångna"; break;
    case BatchExit::NewerVersionStarted:
      why = "en nyare version av programmet startades och tar över körningen";
      break;
    case BatchExit::NoInstallation:
      why = "ingen installation i mappen programmet startades i, inget gjort";
      break;
    case BatchExit::NotConnected: why = "kunde inte ansluta till databasen, inget gjort"; break;
    case BatchExit::StoppedEarly:
      why = "patientlistan kunde inte läsas, körningen avbröts";
      break;
    case BatchExit::SomePatientsFailed:
      why = "alla patienter genomgångna, men några gav fel (se ovan)";
      break;
    case BatchExit::LogNotSaved: why = "loggfilen kunde inte sparas"; break;
  }
  // The number is the enum's own value, so the line shows the code the process returns. For
  // example, SomePatientsFailed gives "Avslutad med kod 5: ...".
  return "Avslutad med kod " + std::to_string(static_cast<int>(exit)) + ": " + why;
}

bool IsBatchRun(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  // Only the first argument is looked at. It matches when UPDATE_ALL appears anywhere in it after
  // ASCII upper-casing, so "/update_all" and "xUpdate_All" both count.
  return dbtools::AsciiUpper(arguments.front()).find("UPDATE_ALL") != std::string::npos;
}

std::string BatchLogPath(dbtools::Files& files) {
  // The file name is appended to the temporary folder with no separator added in between.
  return dbtools::GetTempFolder(files) + kBatchLogFileName;
}

void SaveBatchLog(dbtools::FileStore& store, const std::string& path,
                  const std::vector<std::string>& lines) {
  // When a log already exists, its bytes are copied to the previous-log name in the same folder
  // before the new log overwrites the path. When there is none, nothing is copied.
  if (const std::optional<std::string> before = store.ReadBytes(path)) {
    // The folder is the path minus its bare file name, so it keeps the trailing separator. For
    // example, "C:\Temp\x.txt" minus "x.txt" gives "C:\Temp\".
    const std::string folder = path.substr(0, path.size() - dbtools::BareFileName(path).size());
    store.WriteBytes(folder + kPreviousBatchLogFileName, *before);
  }
  std::string bytes;
  // Each line is converted from UTF-8 and ended with CR LF, the last line included.
  for (const std::string& line : lines) bytes += dbtools::Utf8ToAnsi(line) + "\r\n";
  store.WriteBytes(path, bytes);
}

std::vector<std::string> BatchHeadLines(const std::string& startTime) {
  const std::string start = kBatchStartLine + startTime;
  // The dash count follows the UTF-16 length rather than the UTF-8 byte count, so a start time
  // with non-ASCII letters still gets an underline of matching width.
  return {start, std::string(dbtools::Utf16Length(start), '-')};
}

BatchRun::BatchRun(std::string startTime, bool visible)
    : desktopVisible(visible), startTime_(std::move(startTime)) {}

void BatchRun::Note(const std::string& line) {
  // Before SendNotesTo, lines wait in notes_. Afterwards each one goes straight to the log list.
  if (logList_) {
    logList_(line);
  } else {
    notes_.push_back(line);
  }
}

void BatchRun::SendNotesTo(std::function<void(const std::string&)> logList) {
  logList_ = std::move(logList);
  // Buffered lines are replayed in order and then dropped, so no line reaches the list twice.
  for (const std::string& line : notes_) logList_(line);
  notes_.clear();
}

void BatchRun::End(BatchExit exit) {
  // Later calls are ignored, so the earliest exit stays the one reported.
  if (!ended_) ended_ = exit;
}

std::vector<std::string> BatchRun::LogBeforeBatch() const {
  std::vector<std::string> lines = BatchHeadLines(startTime_);
  lines.insert(lines.end(), notes_.begin(), notes_.end());
  // A run that was never ended reports StoppedEarly.
  lines.push_back(BatchEndLine(ended_.value_or(BatchExit::StoppedEarly)));
  return lines;
}

int BatchRun::EndBeforeBatch(BatchExit exit, dbtools::FileStore& store,
                             const std::string& logPath) {
  // If an exit was already recorded, End keeps it, so the returned code can differ from exit.
  End(exit);
  try {
    SaveBatchLog(store, logPath, LogBeforeBatch());
  } catch (const std::exception&) {
    // A failed save returns LogNotSaved, while ended_ keeps the exit recorded before.
    return static_cast<int>(BatchExit::LogNotSaved);
  }
  return static_cast<int>(*ended_);
}

dbtools::DialogButton UnattendedDialogs::ShowMessage(
    dbtools::DialogKind kind, const std::string& text,
    const std::vector<dbtools::DialogButton>& buttons, dbtools::DialogButton defaultButton) {
  // Both the shown box and the fallback answer use the buttons and default that Offered returns.
  const dbtools::OfferedButtons offered = dbtools::Offered(buttons, defaultButton);
  std::optional<dbtools::DialogButton> answer;
  // The real screen is used only when someone can see the desktop, and it waits at most
  // answerAfter.
  if (run_.desktopVisible)
    answer = screen_.ShowMessageFor(kind, text, offered.buttons, offered.defaultButton,
                                    run_.answerAfter);
  // A box that got no click, or was never shown, takes the offered default.
  const dbtools::DialogButton given = answer.value_or(offered.defaultButton);
  std::string how;
  if (!run_.desktopVisible) {
    how = " (ingen synlig skärm)";
  } else if (!answer) {
    // The wait is written in whole seconds, rounded down; the default of 60 s prints "60 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run_.answerAfter);
    how = " (inget svar på " + std::to_string(seconds.count()) + " s)";
  }
  // Every box leaves one log line with its caption, its flattened text and the answer given, plus
  // the reason when nobody clicked.
  run_.Note("RUTA \t" + dbtools::DialogCaption(kind) + ": " + OneLine(text) +
            " -> besvarad med \"" + dbtools::DialogButtonText(given) + "\"" + how);
  return given;
}

std::optional<dbtools::DialogButton> UnattendedDialogs::ShowMessageFor(
    dbtools::DialogKind kind, const std::string& text,
    const std::vector<dbtools::DialogButton>& buttons, dbtools::DialogButton defaultButton,
    std::chrono::milliseconds) {
  // The caller's limit is ignored: the run's answerAfter applies, and an answer always comes back.
  return ShowMessage(kind, text, buttons, defaultButton);
}

void UnattendedDialogs::ShowBalloon(const std::string& title, const std::string& text,
                                    dbtools::ScreenPoint point, int hideAfterMs,
                                    dbtools::BalloonIcon icon) {
  // A balloon waits for nothing.
  if (run_.desktopVisible) screen_.ShowBalloon(title, text, point, hideAfterMs, icon);
}

std::string UnshownFormLine(const std::string& form) {
  return "DIALOG \t" + form + ": visades inte, ingen kan fylla i den under en körning utan tillsyn";
}

std::optional<std::string> UnattendedChooser::Choose(dbtools::ToolkitEnvironment&,
                                                     const std::string& settingName) {
  // Returning no provider reports the choice as cancelled; the note names the setting that asked.
  run_.Note(UnshownFormLine("Välj dataprovider (" + settingName + ")"));
  return std::nullopt;
}

bool UnattendedLoginForm::ShowModal() {
  run_.Note(UnshownFormLine("Inloggning till " + Database));
  // false reports the login as cancelled, and the database name goes into the log line.
  return false;
}

}  // namespace app
