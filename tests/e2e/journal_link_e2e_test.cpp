// The journal link end to end: the real floater.exe beside the journal simulator (as
// tovald32.exe) and the dental simulator. Announced numbers are looked up without switching the
// journal program back, a number that differs from the dental system's brings the warning up,
// and with automatic switching the journal program follows the dental system once per patient.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/win32/control_ids.h"
#include "dbtools/dialogs.h"
#include "e2e/child_process.h"
#include "e2e/installation.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kWarningCaption[] = "VARNING för olika personnummer!";

class JournalLinkE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<MainJobInstall>(Engine::Sqlite);
    const std::string unavailable = install_->Prepare();
    SKIP_UNLESS_AVAILABLE(unavailable);
  }

  std::string Text(int id) {
    const HWND control = ControlById(main_, id);
    return control ? TextOf(control) : "<no control " + std::to_string(id) + ">";
  }
  ::testing::AssertionResult Reads(int id, const std::string& expected,
                                   std::chrono::milliseconds limit = 10s) {
    if (WaitFor([&] { return Text(id) == expected; }, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "control " << id << " reads \"" << Text(id) << "\", not \"" << expected << "\"";
  }
  // The floater's open warning; null when none appears within the limit.
  HWND Warning(std::chrono::milliseconds limit) {
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND hwnd : TopLevelOf(install_->Floater().ProcessId()))
            if (::IsWindowVisible(hwnd) && TextOf(hwnd) == kWarningCaption) found = hwnd;
          return found != nullptr;
        },
        limit);
    return found;
  }
  // The journal simulator's log lines of SET_ACTIVE_PATIENT, as "wParam lParam".
  std::vector<std::string> Switches() {
    std::vector<std::string> switches;
    std::istringstream lines(install_->JournalLog());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("SET_ACTIVE_PATIENT\t", 0) != 0) continue;
      std::istringstream fields(line);
      std::string name, wParam, lParam;
      std::getline(fields, name, '\t');
      std::getline(fields, wParam, '\t');
      std::getline(fields, lParam, '\t');
      switches.push_back(wParam + " " + lParam);
    }
    return switches;
  }
  // The announcement has been answered by the floater (the simulator logs the reply).
  void Announce(const std::string& text) {
    const std::string before = install_->JournalLog();
    install_->JournalSim("announce " + text);
    ASSERT_TRUE(WaitFor([&] {
      const std::string log = install_->JournalLog();
      return log.size() > before.size() &&
             log.find("ANNOUNCE\t" + text + "\t1", before.size()) != std::string::npos;
    })) << install_->JournalLog();
  }

  std::unique_ptr<MainJobInstall> install_;
  HWND main_ = nullptr;
};

TEST_F(JournalLinkE2e, AnnouncementsWarnOrLookUpWithoutSwitchingBackWhileTheDentalSystemSwitches) {
  install_->WriteSetting("Orvena-Floater", "ChangePatInTovaldRealtime", "-1");
  install_->StartJournal();
  install_->StartDental();
  main_ = install_->StartFloaterWindow();
  ASSERT_NE(main_, nullptr) << "no floater window: " << install_->FloaterState();
  ASSERT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)", kAppearLimit));

  // The dental system shows no patient: the announced one is looked up, nothing goes back.
  Announce("19200202-2024");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Låsta Låstsson"));

  // The dental system's patient switches the journal program, once however often it is shown.
  install_->Dental("patient 19121212-1212 Tolvan Tolvansson");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  EXPECT_TRUE(WaitFor([&] { return !Switches().empty(); })) << install_->JournalLog();
  install_->Dental("nopatient");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)"));
  install_->Dental("patient 19121212-1212 Tolvan Tolvansson");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));

  // The journal program announces the same patient: no warning, no switch back.
  Announce("19121212-1212");

  // Another patient: the warning, which names both; the floater keeps the dental patient.
  Announce("19250505-5059");
  const HWND warning = Warning(10s);
  ASSERT_NE(warning, nullptr) << "no warning";
  const HWND text = ControlById(warning, win32::kIdlblVarningtext);
  EXPECT_EQ(TextOf(text), dbtools::CrLfLineBreaks(
                              "VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\r"
                              "Tovald: 19250505-5059\rQuentora Dental: 19121212-1212"));
  RECT client{};
  ::GetClientRect(warning, &client);
  EXPECT_EQ(client.right, 525);
  EXPECT_EQ(client.bottom, 366);
  EXPECT_NE(::GetWindowLongPtrW(warning, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(Text(win32::kIdLabel2), "Tolvan Tolvansson");

  // While it is open: a further different number shows in the same warning; the dental
  // system's own number closes it; the next difference warns afresh, and OK closes that.
  Announce("19200202-2024");
  EXPECT_TRUE(WaitFor([&] {
    return TextOf(text).find("Tovald: 19200202-2024") != std::string::npos;
  })) << TextOf(text);
  EXPECT_EQ(Warning(0ms), warning);
  Announce("19121212-1212");
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(warning); })) << "the warning stays";
  Announce("19250505-5059");
  const HWND second = Warning(10s);
  ASSERT_NE(second, nullptr) << "no second warning";
  ::PostMessageW(ControlById(second, win32::kIdVarningBitBtn1), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(second); })) << "OK leaves the warning open";
  EXPECT_TRUE(::IsWindowEnabled(main_));

  // A patient only the dental system knows is added to the journal database and switched to.
  install_->Dental("patient 19451111-4562 Nora Nyström");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Nora Nyström", 15s));
  EXPECT_TRUE(WaitFor([&] { return Switches().size() == 2; })) << install_->JournalLog();

  // Tolvan (900001) once, then the new patient by the number the add gave it; never the
  // announced ones.
  const std::vector<std::string> switches = Switches();
  ASSERT_EQ(switches.size(), 2u) << install_->JournalLog();
  EXPECT_EQ(switches[0], "900001 0");
  const std::string added = install_->JournalValue(
      "SELECT PATIENTNR FROM KUNDER WHERE PERSONNR = '19451111-4562'");
  ASSERT_NE(added, "<no row>") << "the patient was not added";
  EXPECT_GT(std::stoi(added), 0);
  EXPECT_EQ(switches[1], added + " 0");
}

}  // namespace
}  // namespace e2e
