/*
 * Win32 dialogs built in code rather than from resource scripts: a text-input box, the
 * data-provider list form and the login form. PixelDialog runs a modal dialog from an empty
 * in-memory template, creates the subclass's controls at WM_INITDIALOG scaled to the dialog's dpi,
 * sizes and centres it, and routes WM_COMMAND and other messages to virtual handlers.
 * TfrmDataProviders owns its Window only while ShowModal runs and forwards clicks to its
 * DataProvidersDialog logic, which receives the form itself; the form's list methods do nothing
 * while no window exists. Exceptions from handlers are caught in the dialog procedure and raised
 * again once the modal loop ends.
 */
#include "dbtools/win32/data_providers_win32.h"

#include <exception>
#include <utility>
#include <vector>

#include "dbtools/win32/dialogs_win32.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/handles.h"

namespace win32 {
namespace {

// RunModal writes this style into the first two words of the dialog template.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// Sizes are in 96-dpi pixels; AddControl scales them to the dialog's dpi.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// A font `pixelHeight` high at 96 dpi, for the primary monitor, where the dialogs open.
HFONT MakeFont(int pixelHeight) {
  // The font is made in the constructor, before the dialog window exists, so it is scaled to the
  // system dpi; the negative height asks for the character height, not the cell height.
  return ::CreateFontW(-Scaled(pixelHeight, SystemDpi()), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

std::string TextOf(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  // One extra unit holds the NUL that GetWindowTextW writes. The text is then cut to the count
  // actually copied, so a failed read gives an empty string.
  std::wstring text(length + 1, L'\0');
  const int copied = ::GetWindowTextW(control, text.data(), length + 1);
  text.resize(copied > 0 ? copied : 0);
  return Narrow(text);
}

bool SameProcess(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return process == ::GetCurrentProcessId();
}

// A modal dialog laid out in pixels at 96 dpi: an empty in-memory template whose controls are
// created, scaled to the dialog's monitor, when the dialog starts; then sized to its client area
// and centred on the screen.
class PixelDialog {
 public:
  PixelDialog(std::string caption, int clientWidth, int clientHeight, std::string activeStyleName)
      : caption_(std::move(caption)),
        clientWidth_(clientWidth),
        clientHeight_(clientHeight),
        activeStyleName_(std::move(activeStyleName)),
        font_(MakeFont(11)) {}
  virtual ~PixelDialog() = default;
  PixelDialog(const PixelDialog&) = delete;
  PixelDialog& operator=(const PixelDialog&) = delete;

  // The button that ended the dialog; IDCANCEL when it could not be created.
  int RunModal(HWND owner) {
    // The item count is 0, so the template holds no controls; position and size are also 0 until
    // Start creates the controls and sizes the window.
    std::vector<WORD> words = {LOWORD(kFormStyle), HIWORD(kFormStyle), 0, 0, 0, 0, 0, 0, 0,
                               0,                  0,                  0, 0};
    // style (2 words), extended style (2), item count, x, y, cx, cy, menu, class, title; padded.
    words.resize(16, 0);
    // The call blocks until EndDialog. The this pointer reaches Handle as the lParam of
    // WM_INITDIALOG.
    const INT_PTR result = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
        &PixelDialog::Proc, reinterpret_cast<LPARAM>(this));
    // The window is destroyed by the time the modal loop returns; clearing hwnd_ makes the guards
    // in TfrmDataProviders see no window.
    hwnd_ = nullptr;
    // An error of the dialog's own handlers reaches the caller, whose guard reports it.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    // Any other result becomes IDCANCEL, including -1 when the dialog could not be created.
    return result == IDOK ? IDOK : IDCANCEL;
  }

  HWND hwnd() const { return hwnd_; }

 protected:
  virtual void CreateControls() = 0;
  virtual void Command(int id, int code) = 0;
  // True when the message was handled, with the dialog procedure's result.
  virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // By default no message is claimed, so each goes on to Command or to the system's default
    // handling.
    return false;
  }

  HWND AddControl(const wchar_t* windowClass, const std::string& text, DWORD style, int id, int x,
                  int y, int width, int height, HFONT font = nullptr) {
    // Position and size are scaled by dpi_, which Start sets before CreateControls. A child window
    // takes its control id through the menu parameter.
    HWND control = ::CreateWindowExW(0, windowClass, Wide(text).c_str(),
                                     style | WS_CHILD | WS_VISIBLE, Scaled(x, dpi_),
                                     Scaled(y, dpi_), Scaled(width, dpi_), Scaled(height, dpi_),
                                     hwnd_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : Font()), FALSE);
    return control;
  }
  HFONT Font() const { return static_cast<HFONT>(font_.get()); }

 private:
  // The order matters: the caption comes first because the template's title is empty, and dpi_
  // must be known before CreateControls scales anything. Centring comes last so it uses the final
  // window rectangle, measured after sizing and PrepareDialog.
  void Start() {
    ::SetWindowTextW(hwnd_, Wide(caption_).c_str());
    dpi_ = WindowDpi(hwnd_);
    CreateControls();
    // This is the wanted client area at the dialog's dpi. AdjustWindowRectForDpi grows it by the
    // caption and borders so that the outer size yields exactly that client area.
    RECT frame{0, 0, Scaled(clientWidth_, dpi_), Scaled(clientHeight_, dpi_)};
    AdjustWindowRectForDpi(frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                           static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PrepareDialog(hwnd_, activeStyleName_);
    RECT window{};
    ::GetWindowRect(hwnd_, &window);
    RECT screen{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    // For example, a work area 1920 wide with a window 300 wide puts the left edge at (1920 - 300)
    // / 2 = 810.
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    ::SetWindowPos(hwnd_, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                   screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // An exception must not unwind through the system's dialog code: the dialog ends and
    // RunModal raises it again.
    try {
      return Handle(hwnd, message, wParam, lParam);
    } catch (...) {
      // DWLP_USER is set only at WM_INITDIALOG, so an exception raised before that has no object
      // to hold it. Only the first exception is kept; a later one is dropped.
      if (auto* self = reinterpret_cast<PixelDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER))) {
        if (!self->error_) self->error_ = std::current_exception();
      }
      ::EndDialog(hwnd, IDCANCEL);
      // TRUE marks the message as handled by the dialog procedure.
      return TRUE;
    }
  }

  static INT_PTR Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG carries the PixelDialog pointer. Storing it in DWLP_USER lets later messages
    // find the object, and hwnd_ must be set before Start because AddControl uses it as the
    // parent.
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<PixelDialog*>(lParam);
      ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      self->hwnd_ = hwnd;
      self->Start();
      // Returning TRUE from WM_INITDIALOG lets the system give focus to the first tab-stop
      // control.
      return TRUE;
    }
    auto* self = reinterpret_cast<PixelDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no object yet and get the default handling.
    if (!self) return FALSE;
    INT_PTR result = 0;
    if (self->Message(message, wParam, lParam, result)) {
      ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
    if (message == WM_COMMAND) {
      // The low word holds the control id and the high word the notification code; Enter and
      // Escape arrive here as IDOK and IDCANCEL.
      self->Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    }
    return FALSE;
  }

  // The first exception a handler raised, kept until RunModal raises it again.
  std::exception_ptr error_;
  std::string caption_;
  int clientWidth_;
  int clientHeight_;
  std::string activeStyleName_;
  UniqueGdiObject font_;
  HWND hwnd_ = nullptr;
  UINT dpi_ = kDefaultDpi;  // the dialog's, once it has started
};

class InputBox : public PixelDialog {
 public:
  InputBox(const std::string& caption, std::string prompt, std::string value)
      : PixelDialog(caption, 260, 95, ""), prompt_(std::move(prompt)), value_(std::move(value)) {}
  const std::string& Value() const { return value_; }

 private:
  void CreateControls() override {
    AddControl(L"STATIC", prompt_, SS_LEFT | SS_NOPREFIX, kInputPromptId, 8, 8, 244, 16);
    HWND edit = AddControl(L"EDIT", value_, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kInputEditId,
                           8, 27, 244, 21);
    AddControl(L"BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 96, 62, kButtonWidth,
               kButtonHeight);
    AddControl(L"BUTTON", "Avbryt", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 177, 62, kButtonWidth,
               kButtonHeight);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  void Command(int id, int code) override {
    // The edited text is copied only on OK; InputQuery returns nothing on cancel anyway.
    if (id == IDOK) value_ = TextOf(::GetDlgItem(hwnd(), kInputEditId));
    if (id == IDOK || id == IDCANCEL) ::EndDialog(hwnd(), id);
  }

  std::string prompt_;
  std::string value_;
};

}  // namespace

// Returns the entered text, or nothing when the box is cancelled, closed or cannot be created.
std::optional<std::string> InputQuery(HWND owner, const std::string& caption,
                                      const std::string& prompt, const std::string& value) {
  InputBox box(caption, prompt, value);
  if (box.RunModal(owner) != IDOK) return std::nullopt;
  return box.Value();
}

// ---- TfrmDataProviders ----

class TfrmDataProviders::Window : public PixelDialog {
 public:
  // The list gets its own 13-pixel font; every other control uses the base 11-pixel one.
  Window(TfrmDataProviders& form, const std::string& activeStyleName)
      : PixelDialog("DataProviders", 209, 250, activeStyleName),
        form_(form),
        listFont_(MakeFont(13)) {}

  // The list is looked up by id each time, which works only while the dialog window exists.
  HWND List() const { return ::GetDlgItem(hwnd(), kDataProvidersListId); }

 private:
  void CreateControls() override {
    AddControl(L"BUTTON", "DataProviders", BS_GROUPBOX, kDataProvidersGroupId, 4, 2, 201, 206);
    AddControl(L"BUTTON", "Lägg till...", BS_PUSHBUTTON | WS_TABSTOP, kDataProvidersAddId, 12, 20,
               90, kButtonHeight);
    AddControl(L"BUTTON", "Redigera...", BS_PUSHBUTTON | WS_TABSTOP, kDataProvidersEditId, 107,
               20, 90, kButtonHeight);
    AddControl(L"BUTTON", "Välj som standard", BS_PUSHBUTTON | WS_TABSTOP,
               kDataProvidersSetDefaultId, 12, 48, 90, kButtonHeight);
    AddControl(L"BUTTON", "Radera", BS_PUSHBUTTON | WS_TABSTOP, kDataProvidersDeleteId, 107, 48,
               90, kButtonHeight);
    AddControl(L"STATIC", "Befintliga DataProviders", SS_LEFT | SS_NOPREFIX,
               kDataProvidersLabelId, 12, 80, 185, 16);
    AddControl(L"LISTBOX", "",
               WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                   LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
               kDataProvidersListId, 12, 98, 185, 102, static_cast<HFONT>(listFont_.get()));
    AddControl(L"BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 46, 217, kButtonWidth,
               kButtonHeight);
    AddControl(L"BUTTON", "Avbryt", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 127, 217, kButtonWidth,
               kButtonHeight);
  }

  void Command(int id, int code) override {
    // Every button goes to the logic, and OK and Cancel do not end the dialog here: it ends only
    // through Close. A double-click on a list row acts as Edit.
    dbtools::DataProvidersDialog& logic = form_.Logic();
    switch (id) {
      case IDOK: logic.OkClick(); break;
      case IDCANCEL: logic.CancelClick(); break;
      case kDataProvidersAddId: logic.AddClick(); break;
      case kDataProvidersEditId: logic.EditClick(); break;
      case kDataProvidersSetDefaultId: logic.SetDefaultClick(); break;
      case kDataProvidersDeleteId: logic.DeleteClick(); break;
      case kDataProvidersListId:
        if (code == LBN_DBLCLK) logic.EditClick();
        break;
      default: break;
    }
  }

  bool Message(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override {
    switch (message) {
      case WM_ACTIVATE:
        // The form's own activations: its first showing and the return from a box of this
        // program; coming back from another program (the data-link editor) keeps the list.
        if (LOWORD(wParam) != WA_INACTIVE &&
            (lParam == 0 || SameProcess(reinterpret_cast<HWND>(lParam)))) {
          form_.Logic().Activate();
        }
        // Returning false lets the default handling, such as focus, still run.
        return false;
      case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (measure->CtlID != kDataProvidersListId) return false;
        // Because the list is LBS_OWNERDRAWFIXED, this one height applies to every row.
        measure->itemHeight = dbtools::kRowHeight;
        result = TRUE;
        return true;
      }
      case WM_DRAWITEM: {
        auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (draw->CtlID != kDataProvidersListId) return false;
        DrawRow(*draw);
        result = TRUE;
        return true;
      }
      default: return false;
    }
  }

  void DrawRow(const DRAWITEMSTRUCT& draw) {
    // itemID is -1 when the list is empty and only has the focus; then just the focus rectangle is
    // drawn.
    if (draw.itemID == static_cast<UINT>(-1)) {
      if (draw.itemState & ODS_FOCUS) ::DrawFocusRect(draw.hDC, &draw.rcItem);
      return;
    }
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    // The logic chooses the colours from the row number and whether the row is selected.
    const auto look = form_.Logic().LookOfRow(static_cast<int>(draw.itemID), selected);
    const UniqueGdiObject brush(::CreateSolidBrush(look.backgroundColour));
    ::FillRect(draw.hDC, &draw.rcItem, static_cast<HBRUSH>(brush.get()));
    const LRESULT length = ::SendMessageW(draw.hwndItem, LB_GETTEXTLEN, draw.itemID, 0);
    // One extra unit holds the NUL. A failed length query (LB_ERR is negative) leaves a one-unit
    // buffer and an empty text.
    std::wstring text(length > 0 ? length + 1 : 1, L'\0');
    const LRESULT copied = ::SendMessageW(draw.hwndItem, LB_GETTEXT, draw.itemID,
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? copied : 0);
    // The previous font is selected back afterwards, so the device context is returned as it was
    // received.
    HGDIOBJ oldFont = ::SelectObject(draw.hDC, listFont_.get());
    ::SetBkMode(draw.hDC, TRANSPARENT);
    ::SetTextColor(draw.hDC, look.textColour);
    ::TextOutW(draw.hDC, draw.rcItem.left + dbtools::kRowTextOffset,
               draw.rcItem.top + dbtools::kRowTextOffset, text.c_str(),
               static_cast<int>(text.size()));
    ::SelectObject(draw.hDC, oldFont);
    // The focus rectangle is drawn last, over the text.
    if (draw.itemState & ODS_FOCUS) ::DrawFocusRect(draw.hDC, &draw.rcItem);
  }

  TfrmDataProviders& form_;
  UniqueGdiObject listFont_;
};

// The logic receives the form itself and calls back into its list methods.
TfrmDataProviders::TfrmDataProviders(dbtools::ToolkitEnvironment& environment,
                                     dbtools::DataProvidersDialogPorts ports,
                                     std::string iniTextPosision, std::string activeStyleName)
    : logic_(environment, ports, *this, std::move(iniTextPosision)),
      activeStyleName_(std::move(activeStyleName)) {}

TfrmDataProviders::~TfrmDataProviders() = default;

std::optional<std::string> TfrmDataProviders::ShowModal() {
  // Clearing chosen_ keeps an earlier showing's choice from being returned.
  chosen_.reset();
  window_ = std::make_unique<Window>(*this, activeStyleName_);
  // window_ lives only for the modal loop; logic calls made during it reach the list through
  // window_.
  const int button = window_->RunModal(::GetActiveWindow());
  window_.reset();
  // chosen_ is filled only by Close(true); a dialog ended with IDOK any other way returns an empty
  // optional.
  if (button != IDOK) return std::nullopt;
  return chosen_;
}

void TfrmDataProviders::SetRows(const std::vector<std::string>& names) {
  // With no dialog window the call does nothing.
  if (!window_ || !window_->hwnd()) return;
  HWND list = window_->List();
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // The list lacks LBS_SORT, so rows keep the order of names and row numbers match its indices.
  for (const std::string& name : names)
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
}

// Per LB_SETCURSEL, a row of -1 removes the selection.
void TfrmDataProviders::SelectRow(int row) {
  if (!window_ || !window_->hwnd()) return;
  ::SendMessageW(window_->List(), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

int TfrmDataProviders::SelectedRow() {
  if (!window_ || !window_->hwnd()) return -1;
  const LRESULT row = ::SendMessageW(window_->List(), LB_GETCURSEL, 0, 0);
  // LB_ERR means no row is selected.
  return row == LB_ERR ? -1 : static_cast<int>(row);
}

void TfrmDataProviders::Redraw() {
  // Erasing the background makes each row repaint with its current colours.
  if (window_ && window_->hwnd()) ::InvalidateRect(window_->List(), nullptr, TRUE);
}

// With lParam TRUE, WM_NEXTDLGCTL moves the focus to the given control and updates the default
// button.
void TfrmDataProviders::FocusList() {
  if (window_ && window_->hwnd())
    ::SendMessageW(window_->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window_->List()), TRUE);
}

void TfrmDataProviders::Close(bool ok) {
  if (!window_ || !window_->hwnd()) return;
  // The selected name is read before EndDialog, while the list still exists.
  if (ok) chosen_ = logic_.SelectedName();
  ::EndDialog(window_->hwnd(), ok ? IDOK : IDCANCEL);
}

std::optional<std::string> TfrmDataProviders::AskText(const std::string& caption,
                                                      const std::string& prompt) {
  // The box is owned by the form while it is open, otherwise it has no owner.
  return InputQuery(window_ ? window_->hwnd() : nullptr, caption, prompt, "");
}

Win32DataProviderChooser::Win32DataProviderChooser(dbtools::DataProvidersDialogPorts ports,
                                                   std::function<std::string()> activeStyleName)
    : ports_(ports), activeStyleName_(std::move(activeStyleName)) {}

std::optional<std::string> Win32DataProviderChooser::Choose(
    dbtools::ToolkitEnvironment& environment, const std::string& settingName) {
  // Each call builds a new form, and the style-name callback is read at every choice; the name is
  // empty when no callback was given.
  TfrmDataProviders form(environment, ports_, settingName,
                         activeStyleName_ ? activeStyleName_() : std::string());
  return form.ShowModal();
}

// ---- TFrmLogin ----

namespace {

class LoginWindow : public PixelDialog {
 public:
  // The login form is filled in place: its fields seed the controls, and OK writes them back.
  LoginWindow(dbtools::LoginForm& form, const std::string& activeStyleName)
      : PixelDialog("Database Login Quentora-Dental", 245, 150, activeStyleName), form_(form) {}

 private:
  void CreateControls() override {
    AddControl(L"BUTTON", "", BS_GROUPBOX, kLoginGroupId, 6, 2, 233, 108);
    AddControl(L"STATIC", "Database:", SS_LEFT | SS_NOPREFIX, kLoginDatabaseCaptionId, 16, 20, 64,
               16);
    // SS_PATHELLIPSIS shortens a long database text in the middle so that it fits the 150-pixel
    // label.
    AddControl(L"STATIC", form_.Database, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
               kLoginDatabaseId, 82, 20, 150, 16);
    AddControl(L"STATIC", "", SS_ETCHEDHORZ, kLoginSeparatorId, 16, 42, 214, 2);
    AddControl(L"STATIC", "Username:", SS_LEFT | SS_NOPREFIX, kLoginUsernameCaptionId, 16, 57,
               64, 16);
    AddControl(L"EDIT", form_.Username, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kLoginUsernameId,
               82, 54, 148, 21);
    AddControl(L"STATIC", "Password:", SS_LEFT | SS_NOPREFIX, kLoginPasswordCaptionId, 16, 84,
               64, 16);
    // ES_PASSWORD hides the typed text, and the mask character is then set explicitly.
    HWND password =
        AddControl(L"EDIT", form_.Password, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD,
                   kLoginPasswordId, 82, 81, 148, 21);
    ::SendMessageW(password, EM_SETPASSWORDCHAR, L'*', 0);
    AddControl(L"BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 83, 118, kButtonWidth,
               kButtonHeight);
    AddControl(L"BUTTON", "Avbryt", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 164, 118, kButtonWidth,
               kButtonHeight);
  }

  void Command(int id, int code) override {
    if (id == IDOK) {
      // The texts are copied back only on OK; Cancel leaves the form's earlier Username and
      // Password.
      form_.Username = TextOf(::GetDlgItem(hwnd(), kLoginUsernameId));
      form_.Password = TextOf(::GetDlgItem(hwnd(), kLoginPasswordId));
    }
    if (id == IDOK || id == IDCANCEL) ::EndDialog(hwnd(), id);
  }

  dbtools::LoginForm& form_;
};

}  // namespace

TFrmLogin::TFrmLogin(std::string activeStyleName) : activeStyleName_(std::move(activeStyleName)) {}

// True only when the user pressed OK, which is when Username and Password were updated.
bool TFrmLogin::ShowModal() {
  LoginWindow window(*this, activeStyleName_);
  return window.RunModal(::GetActiveWindow()) == IDOK;
}

}  // namespace win32
