#include "dbtools/norlent_tools.h"

#include <exception>
#include <vector>

#include "dbtools/db_values.h"
#include "dbtools/query_toolkit.h"

namespace dbtools {
namespace {

constexpr const char* kMask = "*****";

// Where the value that starts at `at` ends: after its closing brace or quote when it is braced or
// quoted, else at the next ";".
size_t ValueEnd(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '{') {
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;  // "}}" is a brace inside the value
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    const size_t close = text.find(text[at], at + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  const size_t semicolon = text.find(';', at);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

}  // namespace

std::string MaskPasswords(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    // One "key=value" pair from `at`.
    size_t keyStart = at;
    while (keyStart < text.size() && text[keyStart] == ' ') ++keyStart;
    const size_t equals = text.find('=', keyStart);
    if (equals == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    const size_t semicolon = text.find(';', keyStart);
    if (semicolon != std::string_view::npos && semicolon < equals) {
      out.append(text.substr(at, semicolon + 1 - at));  // a part without "="
      at = semicolon + 1;
      continue;
    }
    std::string key(text.substr(keyStart, equals - keyStart));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t valueStart = equals + 1;
    while (valueStart < text.size() && text[valueStart] == ' ') ++valueStart;
    const size_t valueEnd = ValueEnd(text, valueStart);
    out.append(text.substr(at, valueStart - at));
    const std::string folded = FoldCase(key);
    const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
    if (folded == "password" || folded == "pwd") {
      out += kMask;
    } else if (value.size() >= 2 &&
               (value.front() == '{' || value.front() == '"' || value.front() == '\'')) {
      // A quoted value may hold a connection string of its own ("Extended Properties").
      out += value.front();
      out += MaskPasswords(value.substr(1, value.size() - 2));
      out += value.back();
    } else {
      out.append(value);
    }
    at = valueEnd;
    // The rest up to and including the next ";" (blanks after a quoted value).
    const size_t next = text.find(';', at);
    const size_t stop = next == std::string_view::npos ? text.size() : next + 1;
    out.append(text.substr(at, stop - at));
    at = stop;
  }
  return out;
}

TfrmNorlentTools::TfrmNorlentTools(Messages& messages, ConnectionRegistry& connections,
                                   Timers& timers)
    : messages_(messages),
      connections_(connections),
      resumeTimer_(timers.CreateTimer("ResumeTimer", kResumeWait, [this] { ResumeTimerTimer(); })) {}

void TfrmNorlentTools::WMPowerBroadcast(unsigned wParam) {
  if (wParam == kPbtApmSuspend) {
    Suspend();
  } else if (wParam == kPbtApmResumeSuspend) {
    // The wait runs on a timer, not on the user-interface thread: the window stays alive.
    resumeTimer_->Stop();
    resumeTimer_->Start();
  }
}

void TfrmNorlentTools::ResumeTimerTimer() {
  resumeTimer_->Stop();  // one shot
  // A timer's handler runs from the message dispatch: nothing may unwind into it.
  try {
    Reconnect();
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
}

void TfrmNorlentTools::ReportError(const char* what) noexcept {
  try {
    messages_.ShowError(what);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

void TfrmNorlentTools::Suspend() {
  // The connections are closed now; a reconnect still to come would open them again.
  resumeTimer_->Stop();
  ++connectionChanges_;
  for (Connection* connection : std::vector<Connection*>(connections_.Connections())) {
    if (!connection->Connected()) continue;
    connection->Disconnect();
    connection->Tag = kTagDisconnectedBySuspend;
  }
}

void TfrmNorlentTools::Reconnect() {
  ++connectionChanges_;
  bool success = true;
  int count = 0;
  std::string failures;
  for (Connection* connection : std::vector<Connection*>(connections_.Connections())) {
    // The mark stays, so that a later resume reconnects the connection again.
    if (connection->Tag != kTagDisconnectedBySuspend) continue;
    try {
      connection->Disconnect();
      connection->Connect();
      connection->BeginTrans();
      ++count;
    } catch (const std::exception& error) {
      try {
        if (messages_.AskYesNo(ReconnectQuestion(error.what())) == Answer::Yes) {
          connection->Connect();
          connection->BeginTrans();
        }
      } catch (const std::exception&) {
        // Passwords are masked: the message may be read over the user's shoulder.
        failures += "Det gick inte att återansluta " + connection->OwnerName + "." +
                    connection->Name +
                    "!\rConnectionString = " + MaskPasswords(connection->ConnectionString) + "\r\r";
        success = false;
      }
    }
  }
  if (success) {
    messages_.ShowNotice("Programmet har återanslutit " + std::to_string(count) +
                         " anslutningar till databasen. Kontrollera att ingen data förlorats.");
    if (frestoredatabaseconnectioncallbackfunktion)
      frestoredatabaseconnectioncallbackfunktion(*this);
  } else {
    messages_.ShowNotice("Det gick inte att ansluta till databasen igen. Programmet avslutas.\r\r" +
                         failures);
    if (EndApplication) EndApplication(1);
  }
}

}  // namespace dbtools
