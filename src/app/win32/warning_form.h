#pragma once
// TfrmVarning: the different-patient warning as a real window, a modal dialog whose loop keeps
// the floater's timers (and so the watcher) running.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/received_personnr.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {

class TfrmVarning : public app::DifferentPatientWarning {
 public:
  // `owner` gives the window the warning belongs to (disabled while it is open); may give null.
  explicit TfrmVarning(std::function<HWND()> owner);
  ~TfrmVarning() override;
  TfrmVarning(const TfrmVarning&) = delete;
  TfrmVarning& operator=(const TfrmVarning&) = delete;

  void ShowModal(const std::string& text) override;
  void SetText(const std::string& text) override;
  void Close() override;

 private:
  struct Open;
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Start(Open& open);
  // Places the label and the button for the warning's scaling; the window's size for it.
  SIZE LayOut(Open& open);
  void ShowText(Open& open);
  // The label's font at `dpi`.
  HFONT Font(UINT dpi);

  std::function<HWND()> owner_;
  std::map<UINT, UniqueGdiObject> fonts_;  // by dots per inch
  UniqueGdiObject red_;
  UniqueGdiObject strip_;
  // The open warnings, innermost last: a further one can open while a closed one's loop ends.
  std::vector<Open*> open_;
};

}  // namespace win32
