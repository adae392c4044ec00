#pragma once
// The toolkit's data-provider dialog, its input box and the plain login form, as modal dialogs
// laid out in pixels. Every control is a real child window with the ID below, so tests and
// screen readers can find, read and press it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dbtools/data_providers.h"
#include "dbtools/win32/wide.h"

namespace win32 {

// TfrmDataProviders
inline constexpr int kDataProvidersGroupId = 1101;
inline constexpr int kDataProvidersAddId = 1102;         // "Lägg till..."
inline constexpr int kDataProvidersEditId = 1103;        // "Redigera..."
inline constexpr int kDataProvidersSetDefaultId = 1104;  // "Välj som standard"
inline constexpr int kDataProvidersDeleteId = 1105;      // "Radera"
inline constexpr int kDataProvidersLabelId = 1106;       // "Befintliga DataProviders"
inline constexpr int kDataProvidersListId = 1107;
// OK and "Avbryt" are IDOK and IDCANCEL in every form here.

// TFrmLogin
inline constexpr int kLoginGroupId = 1201;
inline constexpr int kLoginDatabaseCaptionId = 1202;  // "Database:"
inline constexpr int kLoginDatabaseId = 1203;         // the database, "(none)" at first
inline constexpr int kLoginSeparatorId = 1204;
inline constexpr int kLoginUsernameCaptionId = 1205;
inline constexpr int kLoginUsernameId = 1206;
inline constexpr int kLoginPasswordCaptionId = 1207;
inline constexpr int kLoginPasswordId = 1208;

// The input box
inline constexpr int kInputPromptId = 1301;
inline constexpr int kInputEditId = 1302;

// A one-line input box with "OK" and "Avbryt", modal to owner; the text on OK, nothing on cancel.
std::optional<std::string> InputQuery(HWND owner, const std::string& caption,
                                      const std::string& prompt, const std::string& value);

// The data-provider dialog over the portable logic of DataProvidersDialog.
class TfrmDataProviders : public dbtools::DataProvidersView {
 public:
  TfrmDataProviders(dbtools::ToolkitEnvironment& environment,
                    dbtools::DataProvidersDialogPorts ports, std::string iniTextPosision,
                    std::string activeStyleName);
  ~TfrmDataProviders() override;
  TfrmDataProviders(const TfrmDataProviders&) = delete;
  TfrmDataProviders& operator=(const TfrmDataProviders&) = delete;

  // Modal to the calling thread's active window; the chosen file's bare name when closed with
  // OK, nothing when cancelled (or when the dialog cannot be created).
  std::optional<std::string> ShowModal();

  dbtools::DataProvidersDialog& Logic() { return logic_; }

  void SetRows(const std::vector<std::string>& names) override;
  void SelectRow(int row) override;
  int SelectedRow() override;
  void Redraw() override;
  void FocusList() override;
  void Close(bool ok) override;
  std::optional<std::string> AskText(const std::string& caption,
                                     const std::string& prompt) override;

 private:
  class Window;
  dbtools::DataProvidersDialog logic_;
  std::string activeStyleName_;
  std::unique_ptr<Window> window_;
  std::optional<std::string> chosen_;
};

// Runs TfrmDataProviders for ChooseDataProvider.
class Win32DataProviderChooser : public dbtools::DataProviderChooser {
 public:
  Win32DataProviderChooser(dbtools::DataProvidersDialogPorts ports,
                           std::function<std::string()> activeStyleName);
  std::optional<std::string> Choose(dbtools::ToolkitEnvironment& environment,
                                    const std::string& settingName) override;

 private:
  dbtools::DataProvidersDialogPorts ports_;
  std::function<std::string()> activeStyleName_;
};

// The plain login form: caption "Database Login Quentora-Dental", the database shown, user name
// and a masked password.
class TFrmLogin : public dbtools::LoginForm {
 public:
  explicit TFrmLogin(std::string activeStyleName = "");
  // Modal to the calling thread's active window.
  bool ShowModal() override;

 private:
  std::string activeStyleName_;
};

}  // namespace win32
