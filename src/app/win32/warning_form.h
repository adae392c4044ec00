#pragma once
// TfrmVarning: the different-patient warning as a real window, a modal dialog whose loop keeps
// the floater's timers (and so the watcher) running.
#include <functional>
#include <string>
#include <vector>

#include "app/received_personnr.h"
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
  void ShowText(Open& open);

  std::function<HWND()> owner_;
  UniqueGdiObject font_;
  UniqueGdiObject red_;
  UniqueGdiObject strip_;
  // The open warnings, innermost last: a further one can open while a closed one's loop ends.
  std::vector<Open*> open_;
};

}  // namespace win32
