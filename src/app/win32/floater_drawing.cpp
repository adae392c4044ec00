// How the floater window draws: its fonts and brushes, the colours of its controls, the panels'
// bevels, the owner-drawn bit buttons and their pictures.
#include "app/win32/floater_window.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace win32 {
namespace {

int CALLBACK NoteFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontFamilyExists(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, NoteFontFamily, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  return found;
}

// The form's typeface. Where Tahoma is missing (Wine without Windows' fonts) a narrow sans
// keeps the captions inside the controls that were sized for Tahoma.
const wchar_t* FormFontFace() {
  static const wchar_t* const face = [] {
    for (const wchar_t* candidate : {L"Tahoma", L"DejaVu Sans Condensed", L"Liberation Sans Narrow"}) {
      if (FontFamilyExists(candidate)) return candidate;
    }
    return L"MS Shell Dlg";
  }();
  return face;
}

}  // namespace

HFONT FloaterWindow::Font(int height, bool bold) {
  const int pixels = Scaled(height, dpi_);
  auto& font = fonts_[{pixels, bold}];
  if (!font.valid()) {
    font.reset(::CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, FormFontFace()));
  }
  return static_cast<HFONT>(font.get());
}

COLORREF FloaterWindow::ToColorRef(app::Color color) {
  if (color & app::kSystemColorFlag) return ::GetSysColor(static_cast<int>(color & 0xFF));
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

HBRUSH FloaterWindow::Brush(app::Color color) {
  const COLORREF rgb = ToColorRef(color);
  auto& brush = brushes_[rgb];
  if (!brush.valid()) brush.reset(::CreateSolidBrush(rgb));
  return static_cast<HBRUSH>(brush.get());
}

void FloaterWindow::EraseBackground(HWND hwnd, HDC dc) {
  const ComponentWindow* control = FindByHandle(hwnd);  // null for the main window
  RECT area;
  ::GetClientRect(hwnd, &area);
  ::FillRect(dc, &area, Brush(control ? control->backColor : app::kClBtnFace));
}

HBRUSH FloaterWindow::ControlColors(const ComponentWindow& control, HDC dc) {
  // Labels are transparent: they show the colour of the panel they lie on, which the lookup
  // turns red or green for a locked or unlocked patient.
  const app::Color back =
      control.layout->kind == app::ComponentKind::Label && !control.layout->parent.empty()
          ? Find(control.layout->parent).backColor
          : control.backColor;
  ::SetTextColor(dc, ToColorRef(control.fontColor));
  ::SetBkColor(dc, ToColorRef(back));
  return Brush(back);
}

void FloaterWindow::PaintPanel(HWND hwnd) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd, &paint);
  const ComponentWindow* control = FindByHandle(hwnd);
  if (control && control->layout->bevel != app::Bevel::None) {
    RECT area;
    ::GetClientRect(hwnd, &area);
    ::DrawEdge(dc, &area,
               control->layout->bevel == app::Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
               BF_RECT);
  }
  ::EndPaint(hwnd, &paint);
}

void FloaterWindow::DrawBitButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  ::DrawFrameControl(dc, &area, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0));
  const int shift = pushed ? 1 : 0;
  const std::wstring caption = Wide(WindowTextOf(item.hwndItem));

  const ComponentWindow* control = FindByHandle(item.hwndItem);
  HGDIOBJ oldFont = ::SelectObject(
      dc, Font(control ? control->layout->fontHeight : app::kFontHeight,
               control && control->layout->bold));

  // Picture and caption side by side, centred together as a unit.
  const auto scaled = [this](int value96) { return Scaled(value96, dpi_); };
  const int glyphSize = scaled(16);
  const int spacing = scaled(3);
  SIZE textSize{};
  if (!caption.empty())
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &textSize);
  const int width = area.right - area.left;
  const int content = glyphSize + (caption.empty() ? 0 : spacing + textSize.cx);
  const int x = area.left + std::max(scaled(3), (width - content) / 2) + shift;
  const int y = (area.top + area.bottom - glyphSize) / 2 + shift;

  if (const auto glyph = glyphs_.find(item.hwndItem); glyph != glyphs_.end()) {
    ::DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(glyph->second.get()), 0, x, y,
                 glyphSize, glyphSize, DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
  } else if (control && control->layout->name == "BitBtn1") {
    // The picture: an arrow pointing on to the journal program.
    const POINT arrow[] = {{x + scaled(1), y + scaled(5)},   {x + scaled(8), y + scaled(5)},
                           {x + scaled(8), y + scaled(1)},   {x + scaled(15), y + scaled(8)},
                           {x + scaled(8), y + scaled(15)},  {x + scaled(8), y + scaled(11)},
                           {x + scaled(1), y + scaled(11)}};
    UniqueGdiObject fill(::CreateSolidBrush(disabled ? ::GetSysColor(COLOR_GRAYTEXT)
                                                     : RGB(40, 150, 60)));
    UniqueGdiObject outline(::CreatePen(PS_SOLID, 1, disabled ? ::GetSysColor(COLOR_GRAYTEXT)
                                                              : RGB(20, 90, 30)));
    HGDIOBJ oldBrush = ::SelectObject(dc, fill.get());
    HGDIOBJ oldPen = ::SelectObject(dc, outline.get());
    ::Polygon(dc, arrow, static_cast<int>(std::size(arrow)));
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
  }

  if (!caption.empty()) {
    RECT text{x + glyphSize + spacing, area.top + shift, area.right - scaled(2) + shift,
              area.bottom + shift};
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    ::DrawTextW(dc, caption.c_str(), -1, &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  ::SelectObject(dc, oldFont);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = area;
    ::InflateRect(&focus, -scaled(3), -scaled(3));
    ::DrawFocusRect(dc, &focus);
  }
}

void FloaterWindow::SetGlyphFromProgram(std::string_view button, const std::string& programFile) {
  const ComponentWindow& control = Find(button);
  glyphFiles_[control.hwnd] = programFile;
  LoadGlyph(control.hwnd, programFile);
}

void FloaterWindow::LoadGlyph(HWND button, const std::string& programFile) {
  const std::wstring file = Wide(programFile);
  const int size = Scaled(16, dpi_);
  // The small icon fits the glyph at 100 %; a file with only large ones, or a larger scaling,
  // gets the icon scaled to the glyph's size.
  HICON small = nullptr, large = nullptr;
  if (::ExtractIconExW(file.c_str(), 0, &large, &small, 1) == 0) small = large = nullptr;
  if (!large) {
    HICON extracted = ::ExtractIconW(instance_, file.c_str(), 0);
    // ExtractIconW gives 1 for a file that is no program or icon file at all.
    if (reinterpret_cast<UINT_PTR>(extracted) > 1) large = extracted;
  }
  HICON source = size <= 16 && small ? small : (large ? large : small);
  HICON glyph = source ? static_cast<HICON>(::CopyImage(source, IMAGE_ICON, size, size, 0)) : nullptr;
  if (small) ::DestroyIcon(small);
  if (large) ::DestroyIcon(large);
  // Without an icon the button stays without a picture; it still works.
  if (!glyph) return;
  glyphs_[button] = UniqueIcon(glyph);
  ::InvalidateRect(button, nullptr, TRUE);
}

}  // namespace win32
