#pragma once
// The floater window on Win32: the hidden application window, the main window with every named
// component as a real child window, both popup menus and the tray icon. It is the components
// port of the window's logic (TOrvenaFloaterFrm) and hands the window's events to it.
// Implemented in floater_window.cpp (the windows, the message loop and routing) and beside it in
// floater_components.cpp, floater_menus.cpp and floater_drawing.cpp.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "app/floater_form.h"
#include "app/floater_layout.h"
#include "app/patient_messages.h"
#include "app/tool_button.h"
#include "app/win32/tray_icon.h"
#include "app/win32/win32_timers.h"
#include "dbtools/messages.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {

struct MenuTraits {
  using Handle = HMENU;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyMenu(h); }
};
using UniqueMenu = ScopedHandle<MenuTraits>;

// Owns a window handle; destroys the window unless it is gone already.
struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) {
    if (::IsWindow(h)) ::DestroyWindow(h);
  }
};
using UniqueWindow = ScopedHandle<WindowTraits>;

// The callback message of the tray icon.
inline constexpr UINT kTrayMessage = WM_APP + 1;

class FloaterWindow : public app::Components, public app::ProgramIcons {
 public:
  // Creates the windows, menus and tray icon; nothing is shown yet.
  FloaterWindow(HINSTANCE instance, const app::PatientMessages& messages);
  ~FloaterWindow() override;
  FloaterWindow(const FloaterWindow&) = delete;
  FloaterWindow& operator=(const FloaterWindow&) = delete;

  // The window's events go to the form from now on.
  void Attach(app::TOrvenaFloaterFrm* form) { form_ = form; }
  // Where an error that escapes an event handler is shown; without one it is dropped.
  void ReportErrorsTo(dbtools::Messages* messages) { errors_ = messages; }
  dbtools::Timers& Timers() { return *timers_; }

  HWND MainWindow() const { return main_.get(); }
  HWND ApplicationWindow() const { return application_.get(); }
  // The child window of a named component.
  HWND Control(std::string_view name) const;
  HMENU Menu(std::string_view menuName) const;
  const TrayIcon& Tray() const { return *tray_; }
  bool IsOpen() const { return ::IsWindow(main_.get()); }

  // The first showing: the form places the window (or closes it), then it appears.
  void Show();
  // Paints what has changed in the window and its controls now, not when the queue is empty.
  void PaintNow();
  // Runs the message loop until the window has closed; the exit code.
  int RunMessageLoop();
  // What the window sees of a message before it is dispatched: every key press, for F1.
  void PreTranslate(const MSG& message);

  // Components.
  std::string Caption(std::string_view name) override;
  void SetCaption(std::string_view name, std::string_view text) override;
  app::Color BackColor(std::string_view name) override;
  void SetBackColor(std::string_view name, app::Color color) override;
  app::Color FontColor(std::string_view name) override;
  void SetFontColor(std::string_view name, app::Color color) override;
  bool Visible(std::string_view name) override;
  void SetVisible(std::string_view name, bool visible) override;
  bool Enabled(std::string_view name) override;
  void SetEnabled(std::string_view name, bool enabled) override;
  std::string Hint(std::string_view name) override;
  void SetHint(std::string_view name, std::string_view hint) override;
  void BringToFront(std::string_view name) override;
  void SendToBack(std::string_view name) override;
  void SetDoubleBuffered(std::string_view name, bool on) override;
  void SetWidth(std::string_view name, int width) override;
  void ClearItems(std::string_view name) override;
  void AddItem(std::string_view name, std::string_view text) override;
  std::vector<std::string> Items(std::string_view name) override;
  void SetProgressMax(std::string_view name, int max) override;
  void SetProgressPosition(std::string_view name, int position) override;
  bool Checked(std::string_view item) override;
  void SetChecked(std::string_view item, bool checked) override;
  bool MenuEnabled(std::string_view item) override;
  void SetMenuEnabled(std::string_view item, bool enabled) override;
  std::string MenuCaption(std::string_view item) override;
  void SetMenuCaption(std::string_view item, std::string_view caption) override;
  void SetTrayImage(int index) override;
  void SetTrayHint(std::string_view hint) override;
  void SetMinimizeToTray(bool on) override { minimizeToTray_ = on; }
  void SetStartMinimized(bool on) override { startMinimized_ = on; }
  app::Bounds WindowBounds() override;
  app::Bounds NormalBounds() override;
  void MoveWindow(int left, int top) override;
  void SetWindowHeight(int height) override;
  void SetTopmost(bool topmost) override;
  std::vector<app::Monitor> Monitors() override;
  bool IsMinimized() override { return minimized_; }
  void MinimizeApplication() override;
  void RestoreApplication() override;
  void BringToTop() override;
  void ShowAndActivate() override;
  void Close() override;
  void EndProcess(int exitCode) override;

  // ProgramIcons: the file's first icon as the system extracts it, drawn at the glyph's size.
  void SetGlyphFromProgram(std::string_view button, const std::string& programFile) override;

  // Runs before a menu opens, so that what it shows is current.
  std::function<void()> beforeMenu;
  // Runs before EndProcess ends the program, for what must be written first; gives the exit code
  // to end with.
  std::function<int(int exitCode)> endingProcess;

  bool MinimizeToTray() const { return minimizeToTray_; }
  bool StartMinimized() const { return startMinimized_; }

 private:
  struct ComponentWindow {
    const app::ComponentSpec* layout;
    HWND hwnd = nullptr;
    int id = 0;
    int width;  // at 96 dpi, as the layout and SetWidth give it
    app::Color backColor;
    app::Color fontColor;
    bool visible;
    std::string hint;
    bool toolAdded = false;
  };

  // The windows and the routing of their messages.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DragProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR subclassId, DWORD_PTR refData);

  LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // An error of an event handler, shown as the program's other errors are; it must not unwind
  // through the system's code that called the window procedure.
  void ReportError(const std::exception& error) noexcept;
  LRESULT OnMainMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnApplicationMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // What the main window and the panels share: colours, commands, drawing, dragging, menus.
  bool OnCommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Mouse presses and moves on a component that drags the window.
  void OnDragMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnTrayEvent(WPARAM wParam, LPARAM lParam);

  // The constructor's work; on failure the constructor destroys what it made.
  void Create();
  // Before the members: destroying a window sends messages that read the control maps.
  void DestroyWindows() noexcept;
  void RegisterClasses();

  // The child components.
  static constexpr wchar_t kPanelClass[] = L"TPanel";
  void CreateComponents();
  // Places and sizes every component and gives it its font, for the window's scaling.
  void LayOutComponents();
  // The window moved to a monitor of another scaling: everything is laid out again for it.
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void AddToolTip(ComponentWindow& control);
  ComponentWindow& Find(std::string_view name);
  const ComponentWindow* FindByHandle(HWND hwnd) const;
  static std::string WindowTextOf(HWND hwnd);

  // The popup menus.
  void CreateMenus();
  // The menu holding an item, and its command identifier.
  std::pair<HMENU, UINT> MenuItem(std::string_view item) const;
  void ShowContextMenu(HMENU menu, POINT where);

  // Drawing.
  void EraseBackground(HWND hwnd, HDC dc);
  // Sets the colours a control draws itself in; the brush for its background.
  HBRUSH ControlColors(const ComponentWindow& control, HDC dc);
  void PaintPanel(HWND hwnd);
  void DrawBitButton(const DRAWITEMSTRUCT& item);
  // The form's font of `height` pixels at 96 dpi, at the window's scaling.
  HFONT Font(int height, bool bold);
  // A program's icon as a bit button's picture, at the window's scaling.
  void LoadGlyph(HWND button, const std::string& programFile);
  HBRUSH Brush(app::Color color);
  static COLORREF ToColorRef(app::Color color);

  HINSTANCE instance_;
  app::PatientMessages messages_;
  app::TOrvenaFloaterFrm* form_ = nullptr;
  dbtools::Messages* errors_ = nullptr;
  UniqueWindow application_;
  UniqueWindow main_;
  HWND toolTip_ = nullptr;  // owned by the main window, destroyed with it
  std::vector<ComponentWindow> controls_;
  std::map<HWND, size_t> byHandle_;
  UniqueMenu popupMenu1_;
  UniqueMenu popupMenu2_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<Win32Timers> timers_;
  // By pixel height (at any scaling seen so far) and boldness.
  std::map<std::pair<int, bool>, UniqueGdiObject> fonts_;
  std::map<COLORREF, UniqueGdiObject> brushes_;
  UniqueIcon bigIcon_, smallIcon_;
  // Bit buttons' pictures taken from program files, by button, and the files, to load them again
  // at another scaling.
  std::map<HWND, UniqueIcon> glyphs_;
  std::map<HWND, std::string> glyphFiles_;
  // The window's dots per inch, and its height at 96 dpi (with or without the patient bars).
  UINT dpi_ = kDefaultDpi;
  int height96_ = app::kFormHeightWithPatientInfo;
  bool minimizeToTray_ = false;
  bool startMinimized_ = false;
  bool minimized_ = false;
  bool closing_ = false;
};

}  // namespace win32
