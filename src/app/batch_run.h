#pragma once
// The batch update as a scheduled task runs it: nobody may be at the screen, so nothing waits for
// a click. Every box goes to the run's log with the answer it got (its default after a minute, or
// at once where no one can see the desktop), forms that need typing are not shown, and the exit
// code tells how the run ended.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/data_providers.h"
#include "dbtools/dialogs.h"
#include "dbtools/file_store.h"
#include "dbtools/files.h"

namespace app {

inline constexpr char kBatchLogFileName[] = "QuentoraDental2Tovald32-logg.txt";
// The log of the run before, kept beside the new one.
inline constexpr char kPreviousBatchLogFileName[] = "QuentoraDental2Tovald32-logg-previous.txt";
inline constexpr char kBatchStartLine[] = "Quentora Dental to Tovald32 update started at ";

// The exit codes of a batch run.
enum class BatchExit {
  AllDone = 0,
  NewerVersionStarted = 1,  // the update client started a newer copy, which runs the batch
  NoInstallation = 2,       // the start folder holds no installation: nothing done
  NotConnected = 3,         // a database could not be connected: nothing done
  StoppedEarly = 4,         // the patient list could not be read: the run stopped
  SomePatientsFailed = 5,   // the run went through; the log names the patients that failed
  LogNotSaved = 6,
};

// The log's last line for each way of ending.
std::string BatchEndLine(BatchExit exit);

// Whether the command line asks for the batch: its first argument contains UPDATE_ALL in any
// letter case.
bool IsBatchRun(const std::vector<std::string>& arguments);

// The log's first two lines: the start line and its underline.
std::vector<std::string> BatchHeadLines(const std::string& startTime);

// The batch log in the user's temporary folder.
std::string BatchLogPath(dbtools::Files& files);
// Writes the log (Windows-1252, CR LF), first moving the run before's log to its own name.
void SaveBatchLog(dbtools::FileStore& store, const std::string& path,
                  const std::vector<std::string>& lines);

class BatchRun {
 public:
  // `desktopVisible`: whether anyone can see this session's desktop to answer a box.
  BatchRun(std::string startTime, bool desktopVisible);

  const bool desktopVisible;
  // How long a box waits for a click before it takes its default answer.
  std::chrono::milliseconds answerAfter = std::chrono::seconds(60);

  // A line for the log: kept until the batch's log list takes the lines, then given to it.
  void Note(const std::string& line);
  void SendNotesTo(std::function<void(const std::string&)> logList);
  // The first way of ending told counts.
  void End(BatchExit exit);
  std::optional<BatchExit> Ended() const { return ended_; }
  // The whole log of a run that ended before its batch began: head, notes, end line.
  std::vector<std::string> LogBeforeBatch() const;
  // Ends a run before its batch began and writes that log to `logPath`: the exit code.
  int EndBeforeBatch(BatchExit exit, dbtools::FileStore& store, const std::string& logPath);

 private:
  std::string startTime_;
  std::vector<std::string> notes_;
  std::function<void(const std::string&)> logList_;
  std::optional<BatchExit> ended_;
};

// The message dialogs of a batch run: each box is written to the run's log with its answer.
class UnattendedDialogs : public dbtools::Dialogs {
 public:
  UnattendedDialogs(dbtools::Dialogs& screen, BatchRun& run) : screen_(screen), run_(run) {}

  dbtools::DialogButton ShowMessage(dbtools::DialogKind kind, const std::string& text,
                                    const std::vector<dbtools::DialogButton>& buttons,
                                    dbtools::DialogButton defaultButton) override;
  std::optional<dbtools::DialogButton> ShowMessageFor(
      dbtools::DialogKind kind, const std::string& text,
      const std::vector<dbtools::DialogButton>& buttons, dbtools::DialogButton defaultButton,
      std::chrono::milliseconds limit) override;
  void ShowBalloon(const std::string& title, const std::string& text, dbtools::ScreenPoint point,
                   int hideAfterMs, dbtools::BalloonIcon icon) override;

 private:
  dbtools::Dialogs& screen_;
  BatchRun& run_;
};

// The data-provider chooser of a batch run: nobody to choose, so it is cancelled and logged.
class UnattendedChooser : public dbtools::DataProviderChooser {
 public:
  explicit UnattendedChooser(BatchRun& run) : run_(run) {}
  std::optional<std::string> Choose(dbtools::ToolkitEnvironment& environment,
                                    const std::string& settingName) override;

 private:
  BatchRun& run_;
};

// The dental login form of a batch run: nobody to type a login, so it is cancelled and logged.
class UnattendedLoginForm : public dbtools::LoginForm {
 public:
  explicit UnattendedLoginForm(BatchRun& run) : run_(run) {}
  bool ShowModal() override;

 private:
  BatchRun& run_;
};

// A form that needs typing and is not shown in a batch run, as its log line says so.
std::string UnshownFormLine(const std::string& form);

}  // namespace app
