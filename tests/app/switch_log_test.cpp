/*
 * Checks the patient-switch log. It covers how one event becomes a tab-separated line that can be
 * parsed and filtered again, and how monthly file names are made and expired. It also covers how
 * FileSwitchLog writes to a folder off the caller's path. MemoryFolder keeps files in a map behind
 * a mutex, in state shared with the test, so a test can make writes fail or block until released.
 * LogOnMemory wires a log to that folder with a clock the test can move. Recording returns at
 * once, WaitUntilWritten waits a bounded time for the queue to drain, and Dropped counts lines
 * lost to full files, failing writes or a full queue.
 */
#include "app/switch_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The fixed time the test clocks return.
const LogTime kDecember{2026, 12, 13, 9, 5, 7};

TEST(SwitchLogLine, OneLinePerEventWhateverTheValuesHold) {
  // Columns are time, machine, user, event text, personal number, patient number and cause, and
  // the line ends with CRLF.
  EXPECT_EQ(SwitchLogLine(kDecember, "RUM3", "anna",
                          {SwitchEventKind::SwitchedJournal, "19121212-1212", 900001,
                           kCauseAutomaticSwitch}),
            "2026-12-13 09:05:07\tRUM3\tanna\tbytte patient i Tovald32\t19121212-1212\t900001\t"
            "automatiskt byte\r\n");
  // A value that holds a tab or a line end can neither add a column nor start a line.
  const std::string hostile =
      SwitchLogLine(kDecember, "RUM\t3", "an\r\nna", {SwitchEventKind::LookedUp, "1912\n", 0, ""});
  // Each tab, CR or LF becomes one space, so "an\r\nna" becomes "an  na". A patient number of 0
  // and an empty cause give empty columns.
  EXPECT_EQ(hostile, "2026-12-13 09:05:07\tRUM 3\tan  na\tvisar patienten\t1912 \t\t\r\n");
  const auto record = ParseSwitchLogLine(hostile);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user, "an  na");
  EXPECT_EQ(record->patientnr, "");
  // Neither the header line nor a line of three columns is a record.
  EXPECT_FALSE(ParseSwitchLogLine(SwitchLogHeader()));
  EXPECT_FALSE(ParseSwitchLogLine("2026-12-13 09:05:07\tonly three\tcolumns"));
}

TEST(SwitchLogLine, FiltersByDateAndNumber) {
  const SwitchLogRecord record{"2026-12-13 09:05:07", "RUM3", "anna", "visar patienten",
                               "19121212-1212", "900001", "Quentora Dental"};
  struct Case {
    const char* from;
    const char* personnr;
    bool matches;
  } const cases[] = {
      {"", "", true},           {"2026-12-13", "", true},        {"2026-12-14", "", false},
      {"2026-11-30", "", true}, {"", "191212121212", true},      {"", "19121212-1212", true},
      {"", "19121212-1213", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.personnr);
    EXPECT_EQ(SwitchLogRecordMatches(record, c.from, c.personnr), c.matches);
  }
}

TEST(SwitchLogFiles, OneFilePerMonthKeptTwentyFourMonths) {
  EXPECT_EQ(SwitchLogFileName(2026, 3), "floater-patientbyten-2026-03.log");
  // File names match in any case. The month must be two digits from 01 to 12.
  EXPECT_EQ(SwitchLogMonth("FLOATER-PATIENTBYTEN-2026-03.LOG"), std::make_pair(2026, 3));
  EXPECT_FALSE(SwitchLogMonth("floater-patientbyten-2026-13.log"));
  EXPECT_FALSE(SwitchLogMonth("floater-patientbyten-2026-3.log"));
  const std::vector<std::string> names = {
      SwitchLogFileName(2024, 11), SwitchLogFileName(2024, 12), SwitchLogFileName(2025, 1),
      SwitchLogFileName(2026, 12), "notes.txt", "floater-patientbyten-old.log"};
  // Keeping 24 months back from 2026-12 keeps 2025-01 onward, so only 2024-11 and 2024-12 go.
  // Names that are not switch logs are ignored.
  EXPECT_THAT(ExpiredSwitchLogs(names, 2026, 12, 24),
              ElementsAre(SwitchLogFileName(2024, 11), SwitchLogFileName(2024, 12)));
}

// A folder in memory; a write can be made to fail or to hang until released.
class MemoryFolder : public SwitchLogFolder {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, std::string> files;
    bool failWrites = false;
    bool hang = false;
  };
  explicit MemoryFolder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::optional<std::uint64_t> Size(const std::string& name) override {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->files.find(name);
    if (found == state_->files.end()) return std::nullopt;
    return found->second.size();
  }
  bool Append(const std::string& name, const std::string& bytes) override {
    std::unique_lock lock(state_->mutex);
    // The wait releases the mutex, so Size and Names still answer while a write hangs. failWrites
    // is checked only after the release.
    state_->released.wait(lock, [this] { return !state_->hang; });
    if (state_->failWrites) return false;
    state_->files[name] += bytes;
    return true;
  }
  std::vector<std::string> Names() override {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : state_->files) names.push_back(name);
    return names;
  }
  void Remove(const std::string& name) override {
    std::lock_guard lock(state_->mutex);
    state_->files.erase(name);
  }

 private:
  std::shared_ptr<State> state_;
};

struct LogOnMemory {
  std::shared_ptr<MemoryFolder::State> state = std::make_shared<MemoryFolder::State>();
  LogTime now = kDecember;
  std::unique_ptr<FileSwitchLog> log;
  explicit LogOnMemory(SwitchLogLimits limits = {}) {
    // The clock reads now through this, so assigning now changes the time of later records.
    log = std::make_unique<FileSwitchLog>(std::make_unique<MemoryFolder>(state),
                                          [this] { return now; }, "RUM3", "anna", limits);
  }
  std::string File(int year, int month) {
    std::lock_guard lock(state->mutex);
    // operator[] inserts an empty entry for an absent month, which is why count checks on a name
    // come before it is read here.
    return state->files[SwitchLogFileName(year, month)];
  }
};

TEST(FileSwitchLog, WritesEachMonthsLinesUnderAHeaderAndDropsOldMonths) {
  LogOnMemory log;
  log.state->files[SwitchLogFileName(2024, 11)] = "old";
  log.state->files[SwitchLogFileName(2025, 1)] = "kept";
  log.log->Record({SwitchEventKind::LookedUp, "19121212-1212", 900001, kCauseDentalSystem});
  log.log->Record({SwitchEventKind::WarningShown, "19121212-1212", 0, kCauseJournalProgram});
  // Record returns before the write happens; this waits, with a bound, for the queue to drain.
  ASSERT_TRUE(log.log->WaitUntilWritten(10s));
  EXPECT_EQ(log.File(2026, 12),
            SwitchLogHeader() +
                SwitchLogLine(kDecember, "RUM3", "anna",
                              {SwitchEventKind::LookedUp, "19121212-1212", 900001,
                               kCauseDentalSystem}) +
                SwitchLogLine(kDecember, "RUM3", "anna",
                              {SwitchEventKind::WarningShown, "19121212-1212", 0,
                               kCauseJournalProgram}));
  // Writing the first December line also removes months outside the 24-month window.
  EXPECT_EQ(log.state->files.count(SwitchLogFileName(2024, 11)), 0u);
  EXPECT_EQ(log.File(2025, 1), "kept");

  // A new month starts a new file with its own header, and 2025-01 now falls outside the window.
  log.now = {2027, 1, 1, 0, 0, 1};
  log.log->Record({SwitchEventKind::AddedPatient, "20010101-0101", 900002, kCauseGoToJournal});
  ASSERT_TRUE(log.log->WaitUntilWritten(10s));
  EXPECT_THAT(log.File(2027, 1), ::testing::StartsWith(SwitchLogHeader()));
  EXPECT_EQ(log.state->files.count(SwitchLogFileName(2025, 1)), 0u);
  EXPECT_EQ(log.log->Dropped(), 0u);
}

TEST(FileSwitchLog, AFullFileOrAFailingDiskDropsLinesAndCountsThem) {
  const std::string line = SwitchLogLine(kDecember, "RUM3", "anna",
                                         {SwitchEventKind::LookedUp, "19121212-1212", 900001,
                                          kCauseDentalSystem});
  // Room for the header and two lines, so of five records two are written and three dropped.
  LogOnMemory full({.maxFileBytes = SwitchLogHeader().size() + 2 * line.size()});
  for (int i = 0; i < 5; ++i)
    full.log->Record({SwitchEventKind::LookedUp, "19121212-1212", 900001, kCauseDentalSystem});
  ASSERT_TRUE(full.log->WaitUntilWritten(10s));
  EXPECT_EQ(full.File(2026, 12), SwitchLogHeader() + line + line);
  EXPECT_EQ(full.log->Dropped(), 3u);

  LogOnMemory failing;
  failing.state->failWrites = true;
  failing.log->Record({SwitchEventKind::LookedUp, "19121212-1212", 900001, kCauseDentalSystem});
  ASSERT_TRUE(failing.log->WaitUntilWritten(10s));
  EXPECT_EQ(failing.log->Dropped(), 1u);
  failing.state->failWrites = false;
  failing.log->Record({SwitchEventKind::LookedUp, "19121212-1212", 900001, kCauseDentalSystem});
  ASSERT_TRUE(failing.log->WaitUntilWritten(10s));
  // The failed line is not retried. The next line starts the file, header first.
  EXPECT_EQ(failing.File(2026, 12), SwitchLogHeader() + line);
}

// A folder on a server that stops answering: recording goes on at once, the queue's overflow is
// counted, and ending the program waits only the bounded time.
TEST(FileSwitchLog, ADiskThatHangsNeverHoldsTheFloater) {
  auto state = std::make_shared<MemoryFolder::State>();
  state->hang = true;
  {
    FileSwitchLog log(std::make_unique<MemoryFolder>(state), [] { return kDecember; }, "RUM3",
                      "anna", {.maxQueued = 3, .closeWait = 50ms});
    for (int i = 0; i < 10; ++i) log.Record({SwitchEventKind::LookedUp, "19121212-1212", 900001, ""});
    // The hung write never finishes, so the bounded wait reports false.
    EXPECT_FALSE(log.WaitUntilWritten(50ms));
    // Three wait in the queue, and perhaps one more with the hung disk already.
    EXPECT_GE(log.Dropped(), 6u);
    EXPECT_LE(log.Dropped(), 7u);
  }  // ends although the disk still hangs
  {
    std::lock_guard lock(state->mutex);
    // Hang is cleared under the mutex and the waiters are notified afterwards, which lets any
    // Append still waiting return.
    state->hang = false;
  }
  state->released.notify_all();
}

}  // namespace
}  // namespace app
