/*
 * Stands in for the application around the progress display. Each query returns a public field
 * that a test sets beforehand, and each action records its effect in a field that the test reads
 * back. ProcessMessages counts its calls and runs onProcessMessages, so a test can inject work
 * that happens while messages are pumped. The progress timer is only a flag: StartProgressAppTimer
 * sets it and counts the starts, and nothing in this class clears it.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "dbtools/progress_display.h"

namespace fakes {

// The application around the progress display, as plain fields.
class FakeProgressHost : public dbtools::ProgressHost {
 public:
  std::vector<std::string> Parameters() override { return parameters; }
  dbtools::WindowId ApplicationWindow() override { return applicationWindow; }
  dbtools::WindowId MainFormWindow() override { return mainFormWindow; }
  bool MainFormOnTaskBar() override { return mainFormOnTaskBar; }
  // Only the last setting is kept, not how often it changed.
  void SetHourglass(bool on) override { hourglass = on; }
  void ProcessMessages() override {
    ++processMessagesCalls;
    if (onProcessMessages) onProcessMessages();
  }
  std::string ActiveStyleName() override { return styleName; }
  dbtools::ToolkitQueryState QueryState() override { return queryState; }
  std::string SuiteDataFolder() override { return suiteDataFolder; }
  std::string ProgramFolder() override { return programFolder; }
  // Starting the timer while it is already running still adds to timerStarts.
  void StartProgressAppTimer() override {
    timerRunning = true;
    ++timerStarts;
  }
  bool ProgressAppTimerRunning() override { return timerRunning; }

  std::vector<std::string> parameters;
  dbtools::WindowId applicationWindow = 0x500;
  dbtools::WindowId mainFormWindow = 0x600;
  bool mainFormOnTaskBar = false;
  bool hourglass = false;
  int processMessagesCalls = 0;
  std::function<void()> onProcessMessages;  // runs inside ProcessMessages, as a timer would
  std::string styleName = "Windows";
  dbtools::ToolkitQueryState queryState = dbtools::ToolkitQueryState::Connected;
  std::string suiteDataFolder = "C:\\users\\u\\AppData\\Roaming\\Norlent\\Norlent Suite\\";
  std::string programFolder = "C:\\Floater\\";
  bool timerRunning = false;
  int timerStarts = 0;
};

}  // namespace fakes
