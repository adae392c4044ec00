// The floater's window while its journal database fails it, with the real floater.exe beside the
// dental simulator: the slowest answer of its main window to a sent message, and the time from
// the dental system's change of patient to that patient on the floater's screen. Each fault's
// rounds take turns with rounds of the same change on the healthy database, the anchor.
//   fault_bench.exe [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/control_ids.h"
#include "bench_util.h"
#include "e2e/child_process.h"
#include "e2e/database_fault.h"
#include "e2e/installation.h"
#include "e2e/window_probe.h"

namespace {

using namespace std::chrono_literals;
using e2e::Fault;

constexpr char kAnswerGoal[] = "<= 250 ms";
constexpr char kChangeGoal[] = "<= 150 ms";
constexpr auto kPingEvery = 50ms;
constexpr auto kLabelPollEvery = 2ms;
constexpr auto kBoxLookEvery = 100ms;
// The right patient with its name after the fault, the user answering the floater's boxes.
constexpr auto kRecoverLimit = 30s;

struct Patient {
  const char* number;
  const char* name;
};
// Patients of the installation's data, shown in turn.
constexpr Patient kPatients[] = {{"19121212-1212", "Tolvan Tolvansson"},
                                 {"19200202-2024", "Låsta Låstsson"},
                                 {"19410428-3256", "Anders Wickström"}};

struct FaultRow {
  Fault fault;
  const char* name;
  std::chrono::milliseconds length;  // the fault's, and the anchor's as long
};
const FaultRow kFaults[] = {
    {Fault::SqliteLocked, "SQLite locked by another program", 10s},
    {Fault::SqliteFileRemoved, "SQLite file removed", 5s},
    {Fault::PostgresStopped, "PostgreSQL stopped", 10s},
    {Fault::PostgresPaused, "PostgreSQL paused", 10s},
    {Fault::PostgresSlowStatement, "an 8 s statement (KUNDER locked by another session)", 8s},
    {Fault::PostgresSessionsEnded, "PostgreSQL sessions ended", 3s},
};

std::string AnswerRow(const FaultRow& f) {
  return std::string("slowest answer to a sent message during ") + f.name;
}
std::string ChangeRow(const FaultRow& f) {
  return std::string("dental change to new number on screen during ") + f.name;
}

// The slowest answer of a window to WM_GETTEXTLENGTH, asked every kPingEvery from a thread of its
// own, from construction until Slowest().
class Pinger {
 public:
  explicit Pinger(HWND window) : thread_([this, window] { Run(window); }) {}
  ~Pinger() { Stop(); }
  double Slowest() {
    Stop();
    return slowestMs_;
  }
  int Unanswered() const { return unanswered_; }

 private:
  void Run(HWND window) {
    while (!stop_) {
      DWORD_PTR ignored = 0;
      const double asked = bench::NowMs();
      if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &ignored))
        ++unanswered_;
      slowestMs_ = std::max(slowestMs_, bench::NowMs() - asked);
      std::this_thread::sleep_for(kPingEvery);
    }
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  double slowestMs_ = 0;
  int unanswered_ = 0;
  std::thread thread_;
};

struct Round {
  double slowestMs = 0;
  double changeMs = -1;  // -1: the new patient was never shown
  double recoverMs = 0;  // from the fault's end to the patient's name
  int unanswered = 0;
  int boxes = 0;
  std::string failure;  // the fault could not be begun or ended
};

// One installation with the floater and the dental simulator up, on the first patient.
class FaultRig {
 public:
  FaultRig(const FaultRow& row, e2e::OwnPostgresServer* server)
      : install_(server ? e2e::Engine::Postgres : e2e::Engine::Sqlite),
        fault_(row.fault, install_, server),
        length_(row.length) {
    // The rollback journal: there another program's exclusive lock keeps every reader out.
    failure_ = install_.Prepare(server ? server->Connection() : std::string(), "DELETE");
    if (!failure_.empty()) return;
    fault_.Configure();
    install_.StartJournal();
    e2e::ChildProcess& dental = install_.StartDental();
    main_ = install_.StartFloaterWindow();
    if (!main_) {
      failure_ = "no floater window: " + install_.FloaterState();
      return;
    }
    label2_ = e2e::ControlById(main_, win32::kIdLabel2);
    // Each patient once, untimed: the first lookup of each costs what no later one does.
    for (const Patient& p : kPatients) {
      Show(p);
      if (!e2e::WaitFor([&] { return e2e::TextOf(label2_) == p.name; }, e2e::kAppearLimit)) {
        failure_ = std::string("the floater never showed ") + p.name;
        return;
      }
    }
    const Patient& last = kPatients[shown_];
    patientLine_ = e2e::PatientLineOf(dental.ProcessId(), std::string(last.number) + " " + last.name);
    if (!patientLine_) failure_ = "the dental simulator's patient line was not found";
  }
  const std::string& Failure() const { return failure_; }

  // The dental system changes patient, with the fault begun just before or not at all; measured
  // for the fault's length, then until the floater shows the patient's name again. The change
  // counts from the dental window's showing the patient: the simulator reads its commands only
  // every 100 ms.
  Round Measure(bool faulty) {
    Round round;
    if (faulty) round.failure = fault_.Begin();
    const Patient& next = kPatients[++shown_ % 3];
    double changed = -1;  // when the dental window first showed the next patient
    std::string label2;
    // The dental window first: the floater cannot show the patient before it does.
    const auto Sample = [&] {
      if (changed < 0 && e2e::TextOf(patientLine_).rfind(next.number, 0) == 0)
        changed = bench::NowMs();
      label2 = e2e::TextOf(label2_);
      if (changed >= 0 && round.changeMs < 0 && (label2 == next.number || label2 == next.name))
        round.changeMs = bench::NowMs() - changed;
    };
    std::set<HWND> boxes;
    double lastLook = 0;
    const auto LookAtBoxes = [&](bool faultOver) {
      if (bench::NowMs() - lastLook < kBoxLookEvery.count()) return;
      lastLook = bench::NowMs();
      AnswerBoxes(faultOver, boxes);
    };

    Pinger pinger(main_);
    const double faultEnds = bench::NowMs() + static_cast<double>(length_.count());
    Show(next);
    while (bench::NowMs() < faultEnds) {
      Sample();
      LookAtBoxes(false);
      std::this_thread::sleep_for(kLabelPollEvery);
    }
    round.slowestMs = pinger.Slowest();
    round.unanswered = pinger.Unanswered();

    if (faulty) {
      const std::string ended = fault_.End();
      if (round.failure.empty()) round.failure = ended;
    }
    const double ended = bench::NowMs();
    const double limit = ended + std::chrono::duration<double, std::milli>(kRecoverLimit).count();
    for (Sample(); label2 != next.name && bench::NowMs() < limit; Sample()) {
      LookAtBoxes(true);
      std::this_thread::sleep_for(kLabelPollEvery);
    }
    round.recoverMs = bench::NowMs() - ended;
    round.boxes = static_cast<int>(boxes.size());
    return round;
  }

 private:
  void Show(const Patient& p) {
    install_.Dental(std::string("patient ") + p.number + " " + p.name);
  }

  // The floater's boxes answered as a user would: OK to a notice, "Ja" to connecting again once
  // the fault is over.
  void AnswerBoxes(bool faultOver, std::set<HWND>& seen) {
    for (HWND hwnd : e2e::TopLevelOf(install_.Floater().ProcessId())) {
      if (!::IsWindowVisible(hwnd) || e2e::ClassOf(hwnd) != "#32770") continue;
      seen.insert(hwnd);
      if (e2e::Press(hwnd, "OK")) continue;
      if (faultOver) e2e::Press(hwnd, "Ja");
    }
  }

  e2e::MainJobInstall install_;
  e2e::JournalFault fault_;
  std::chrono::milliseconds length_;
  std::string failure_;
  HWND main_ = nullptr;
  HWND label2_ = nullptr;
  HWND patientLine_ = nullptr;  // the dental simulator's
  int shown_ = 2;  // the warm-up ends on the third patient
};

std::string Join(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + bench::Format("%.0f", v);
  return text;
}

void Missing(const FaultRow& f, const std::string& reason) {
  std::string shortReason = reason.substr(0, 80);
  std::replace(shortReason.begin(), shortReason.end(), '|', '/');
  std::replace(shortReason.begin(), shortReason.end(), '\n', ' ');
  bench::MissingRow(AnswerRow(f), shortReason, kAnswerGoal);
  bench::MissingRow(ChangeRow(f), shortReason, kChangeGoal);
}

void MeasureFault(const FaultRow& f, e2e::OwnPostgresServer* server, int rounds) {
  FaultRig rig(f, server);
  if (!rig.Failure().empty()) return Missing(f, rig.Failure());
  std::vector<double> slowest[2], change[2], recover;
  int boxes[2] = {0, 0}, unanswered[2] = {0, 0}, neverShown[2] = {0, 0};
  for (int i = 0; i < rounds; ++i) {
    for (bool faulty : {false, true}) {
      const Round r = rig.Measure(faulty);
      if (!r.failure.empty()) return Missing(f, "the fault: " + r.failure);
      slowest[faulty].push_back(r.slowestMs);
      if (r.changeMs < 0) {
        ++neverShown[faulty];
      } else {
        change[faulty].push_back(r.changeMs);
      }
      if (faulty) recover.push_back(r.recoverMs);
      boxes[faulty] += r.boxes;
      unanswered[faulty] += r.unanswered;
    }
  }
  for (bool faulty : {true, false}) {
    bench::Detail(std::string(f.name) + (faulty ? ", fault" : ", healthy") + " rounds: slowest " +
                  "answer ms " + Join(slowest[faulty]) + ", change to the new patient ms " +
                  Join(change[faulty]) + ", never shown " + std::to_string(neverShown[faulty]) +
                  ", unanswered " + std::to_string(unanswered[faulty]) + ", boxes " +
                  std::to_string(boxes[faulty]) +
                  (faulty ? ", the name again ms after the fault " + Join(recover) : ""));
  }
  const double answer = bench::Median(slowest[true]), answerAnchor = bench::Median(slowest[false]);
  bench::Row(AnswerRow(f), bench::Format("%.0f ms", answer), bench::Format("%.0f ms", answerAnchor),
             answer / answerAnchor, kAnswerGoal);
  if (change[true].empty() || change[false].empty()) {
    bench::MissingRow(ChangeRow(f), "the new patient was never shown", kChangeGoal);
    return;
  }
  const double shown = bench::Median(change[true]), shownAnchor = bench::Median(change[false]);
  bench::Row(ChangeRow(f), bench::Format("%.0f ms", shown), bench::Format("%.0f ms", shownAnchor),
             shown / shownAnchor, kChangeGoal);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
  // One server for every fault on PostgreSQL; each stops, pauses or locks it only for a while.
  std::unique_ptr<e2e::OwnPostgresServer> server;
  for (const FaultRow& f : kFaults) {
    if (!e2e::OnPostgres(f.fault)) {
      MeasureFault(f, nullptr, rounds);
      continue;
    }
    if (!server) server = std::make_unique<e2e::OwnPostgresServer>();
    if (server->Connection().empty()) {
      bench::Detail(server->Why());
      Missing(f, "no PostgreSQL server");
      continue;
    }
    MeasureFault(f, server.get(), rounds);
  }
  return 0;
}
