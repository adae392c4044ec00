#pragma once
// The control and menu command identifiers of the floater window: one per named component, so
// that tests, screen readers and peers find each control by a fixed number. Free of <windows.h>.
#include <string_view>

namespace win32 {

enum FloaterId : int {
  // Top bar.
  kIdPanel7 = 1001,
  kIdBitBtn1,
  kIdBitBtn2,
  kIdPanel11,
  kIdLabel4,
  kIdButton2,
  kIdButton1,
  kIdPanel10,
  // Patient bar.
  kIdPanel8 = 1020,
  kIdLabel1,
  kIdLabel2,
  // Lower area: the counts.
  kIdPanel5 = 1030,
  kIdGroupBox1,
  kIdPanel2,
  kIdPanel3,
  kIdGroupBox2,
  kIdPanel4,
  kIdGroupBox3,
  kIdPanel12,
  kIdGroupBox4,
  kIdPanel1,
  // Lower area: the batch progress and the message panel.
  kIdPanel9 = 1050,
  kIdLabel3,
  kIdProgressBar1,
  kIdListBox1,
  kIdPanel6 = 1060,
  // PopupMenu1, the tray icon's menu.
  kIdGtillTovald321 = 2001,
  kIdVisaformulr1,
  kIdVersion1,
  kIdterstllQuentoradatabaskoppling1,
  kIdAvsluta1,
  kIdPatientbyteslogg1,
  // PopupMenu2, the window's context menu.
  kIdAlltidverst1 = 2101,
  kIdStartaminimerad1,
  kIdVisapatientinformation1,
  kIdFrgainnanpatientlggstill1,
  kIdBytlggtillpatientiTovalddirekt1,
  kIdVarnaomolikapatienteraktiva1,
  kIdRedigerabefintligpatient1,
};

// The different-patient warning, TfrmVarning.
enum WarningId : int {
  kIdlblVarningtext = 3001,
  kIdVarningBitBtn1,
};

struct NamedId {
  std::string_view name;
  int id;
};

inline constexpr NamedId kFloaterIds[] = {
    {"Panel7", kIdPanel7},
    {"BitBtn1", kIdBitBtn1},
    {"BitBtn2", kIdBitBtn2},
    {"Panel11", kIdPanel11},
    {"Label4", kIdLabel4},
    {"Button2", kIdButton2},
    {"Button1", kIdButton1},
    {"Panel10", kIdPanel10},
    {"Panel8", kIdPanel8},
    {"Label1", kIdLabel1},
    {"Label2", kIdLabel2},
    {"Panel5", kIdPanel5},
    {"GroupBox1", kIdGroupBox1},
    {"Panel2", kIdPanel2},
    {"Panel3", kIdPanel3},
    {"GroupBox2", kIdGroupBox2},
    {"Panel4", kIdPanel4},
    {"GroupBox3", kIdGroupBox3},
    {"Panel12", kIdPanel12},
    {"GroupBox4", kIdGroupBox4},
    {"Panel1", kIdPanel1},
    {"Panel9", kIdPanel9},
    {"Label3", kIdLabel3},
    {"ProgressBar1", kIdProgressBar1},
    {"ListBox1", kIdListBox1},
    {"Panel6", kIdPanel6},
    {"GtillTovald321", kIdGtillTovald321},
    {"Visaformulr1", kIdVisaformulr1},
    {"Version1", kIdVersion1},
    {"terstllQuentoradatabaskoppling1", kIdterstllQuentoradatabaskoppling1},
    {"Avsluta1", kIdAvsluta1},
    {"Patientbyteslogg1", kIdPatientbyteslogg1},
    {"Alltidverst1", kIdAlltidverst1},
    {"Startaminimerad1", kIdStartaminimerad1},
    {"Visapatientinformation1", kIdVisapatientinformation1},
    {"Frgainnanpatientlggstill1", kIdFrgainnanpatientlggstill1},
    {"BytlggtillpatientiTovalddirekt1", kIdBytlggtillpatientiTovalddirekt1},
    {"Varnaomolikapatienteraktiva1", kIdVarnaomolikapatienteraktiva1},
    {"Redigerabefintligpatient1", kIdRedigerabefintligpatient1},
};

// 0 for a name without an identifier (the menus' separators).
constexpr int FloaterIdOf(std::string_view name) {
  for (const NamedId& entry : kFloaterIds) {
    if (entry.name == name) return entry.id;
  }
  return 0;
}

// Empty for an identifier of no component.
constexpr std::string_view FloaterNameOf(int id) {
  for (const NamedId& entry : kFloaterIds) {
    if (entry.id == id) return entry.name;
  }
  return {};
}

}  // namespace win32
