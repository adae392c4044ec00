#pragma once
// The floater window's components and menus as the form designer laid them out. The Win32 window
// creates its child windows and menus from these tables, and the in-memory components start from
// them, so both show the same thing.
#include <array>
#include <span>
#include <string_view>

#include "app/components.h"

namespace app {

inline constexpr int kFormWidth = 240;
// With "Visa patientinformation" checked the whole window shows; without it only the top bar.
inline constexpr int kFormHeightWithPatientInfo = 110;
inline constexpr int kFormHeightTopBarOnly = 33;
inline constexpr int kFontHeight = 11;  // pixels, the form's font

enum class ComponentKind {
  Panel,        // a container of other components; draws its own background
  TextPanel,    // a panel with a caption and no children
  Label,
  Button,
  BitButton,    // a button with a picture beside its caption
  GroupBox,
  ProgressBar,
  ListBox,
};

enum class TextAlign { Left, Center };
enum class Bevel { None, Raised, Lowered };

struct ComponentSpec {
  std::string_view name;
  ComponentKind kind;
  std::string_view parent;  // empty: the form itself
  int left, top, width, height;  // relative to the parent
  std::string_view caption = {};
  Color backColor = kClBtnFace;
  Color fontColor = kClWindowText;
  bool bold = false;
  int fontHeight = kFontHeight;
  bool visible = true;
  bool enabled = true;
  std::string_view hint = {};
  // Pressing the left button on it and moving drags the whole window.
  bool drags = false;
  TextAlign align = TextAlign::Left;
  bool wordWrap = false;
  Bevel bevel = Bevel::None;
};

struct MenuItemSpec {
  std::string_view name;
  std::string_view menu;    // "PopupMenu1" or "PopupMenu2"
  std::string_view parent;  // the item whose submenu holds it; empty: the menu itself
  std::string_view caption;  // "-": a separator
  bool checkable = false;
  std::string_view hint = {};
};

namespace layout_detail {
using K = ComponentKind;

// The top bar is 33 pixels high, the patient bar 31 and the lower area 43, with a line between
// them. The point the bring-to-front click lands on (half the width, 10 down) must stay clear of
// the buttons: it hits the bar itself, or Panel11, which does nothing with a click.
inline constexpr int kPatientBarTop = 34;
inline constexpr int kLowerAreaTop = 66;
inline constexpr int kLowerAreaHeight = 43;

inline constexpr std::array kComponents{
    // Top bar.
    ComponentSpec{.name = "Panel7", .kind = K::Panel, .left = 0, .top = 0, .width = kFormWidth,
                  .height = 33, .drags = true, .bevel = Bevel::Raised},
    ComponentSpec{.name = "BitBtn1", .kind = K::BitButton, .parent = "Panel7", .left = 2, .top = 4,
                  .width = 111, .height = 25, .caption = "Gå till Tovald32",
                  .hint = "Gå till Tovald32"},
    ComponentSpec{.name = "BitBtn2", .kind = K::BitButton, .parent = "Panel7", .left = 58,
                  .top = 4, .width = 55, .height = 25, .visible = false, .enabled = false},
    ComponentSpec{.name = "Panel11", .kind = K::Panel, .parent = "Panel7", .left = 116, .top = 2,
                  .width = 88, .height = 29, .visible = false, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "Label4", .kind = K::Label, .parent = "Panel11", .left = 2, .top = 1,
                  .width = 84, .height = 27, .fontColor = kClNavy, .wordWrap = true},
    ComponentSpec{.name = "Button2", .kind = K::Button, .parent = "Panel7", .left = 206, .top = 2,
                  .width = 15, .height = 15, .caption = "-", .bold = true},
    ComponentSpec{.name = "Button1", .kind = K::Button, .parent = "Panel7", .left = 222, .top = 2,
                  .width = 15, .height = 15, .caption = "X", .bold = true},
    ComponentSpec{.name = "Panel10", .kind = K::TextPanel, .parent = "Panel7", .left = 2, .top = 4,
                  .width = 202, .height = 25, .caption = "Uppdaterar Tovald32s databas, vänta...",
                  .fontColor = kClNavy, .visible = false, .align = TextAlign::Center},
    // Patient bar.
    ComponentSpec{.name = "Panel8", .kind = K::Panel, .left = 0, .top = kPatientBarTop,
                  .width = kFormWidth, .height = 31, .drags = true, .bevel = Bevel::Raised},
    ComponentSpec{.name = "Label1", .kind = K::Label, .parent = "Panel8", .left = 6, .top = 2,
                  .width = 150, .height = 13, .caption = "Aktuell patient:"},
    ComponentSpec{.name = "Label2", .kind = K::Label, .parent = "Panel8", .left = 6, .top = 14,
                  .width = 230, .height = 16, .caption = "(ingen)", .fontColor = kClGreen,
                  .bold = true, .fontHeight = 13, .drags = true},
    // Lower area: three panels on top of each other.
    ComponentSpec{.name = "Panel5", .kind = K::Panel, .left = 0, .top = kLowerAreaTop,
                  .width = kFormWidth, .height = kLowerAreaHeight},
    ComponentSpec{.name = "GroupBox1", .kind = K::GroupBox, .parent = "Panel5", .left = 1,
                  .top = 0, .width = 80, .height = 42, .caption = "S -Dagant- K", .drags = true},
    ComponentSpec{.name = "Panel2", .kind = K::TextPanel, .parent = "GroupBox1", .left = 5,
                  .top = 15, .width = 34, .height = 22, .caption = "0", .backColor = kClSilver,
                  .drags = true, .align = TextAlign::Center, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "Panel3", .kind = K::TextPanel, .parent = "GroupBox1", .left = 41,
                  .top = 15, .width = 34, .height = 22, .caption = "0", .backColor = kClSilver,
                  .drags = true, .align = TextAlign::Center, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "GroupBox2", .kind = K::GroupBox, .parent = "Panel5", .left = 81,
                  .top = 0, .width = 68, .height = 42, .caption = "Registrering", .drags = true},
    ComponentSpec{.name = "Panel4", .kind = K::TextPanel, .parent = "GroupBox2", .left = 5,
                  .top = 15, .width = 58, .height = 22, .caption = "0", .backColor = kClSilver,
                  .drags = true, .align = TextAlign::Center, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "GroupBox3", .kind = K::GroupBox, .parent = "Panel5", .left = 149,
                  .top = 0, .width = 45, .height = 42, .caption = "Brev", .drags = true},
    ComponentSpec{.name = "Panel12", .kind = K::TextPanel, .parent = "GroupBox3", .left = 5,
                  .top = 15, .width = 35, .height = 22, .caption = "0", .backColor = kClSilver,
                  .drags = true, .align = TextAlign::Center, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "GroupBox4", .kind = K::GroupBox, .parent = "Panel5", .left = 194,
                  .top = 0, .width = 45, .height = 42, .caption = "Bilder", .drags = true},
    ComponentSpec{.name = "Panel1", .kind = K::TextPanel, .parent = "GroupBox4", .left = 5,
                  .top = 15, .width = 35, .height = 22, .caption = "0", .backColor = kClSilver,
                  .drags = true, .align = TextAlign::Center, .bevel = Bevel::Lowered},
    ComponentSpec{.name = "Panel9", .kind = K::Panel, .left = 0, .top = kLowerAreaTop,
                  .width = kFormWidth, .height = kLowerAreaHeight},
    ComponentSpec{.name = "Label3", .kind = K::Label, .parent = "Panel9", .left = 6, .top = 4,
                  .width = 228, .height = 13, .caption = "Aktiv post:"},
    ComponentSpec{.name = "ProgressBar1", .kind = K::ProgressBar, .parent = "Panel9", .left = 6,
                  .top = 20, .width = 228, .height = 14},
    // The batch update's log list: kept for its log file, not shown.
    ComponentSpec{.name = "ListBox1", .kind = K::ListBox, .parent = "Panel9", .left = 6,
                  .top = 36, .width = 228, .height = 6, .backColor = kClWindow, .visible = false},
    ComponentSpec{.name = "Panel6", .kind = K::TextPanel, .left = 0, .top = kLowerAreaTop,
                  .width = kFormWidth, .height = kLowerAreaHeight,
                  .caption = "Patienten finns ej i Tovald32", .fontColor = kClMaroon, .bold = true,
                  .drags = true, .align = TextAlign::Center},
};

inline constexpr std::array kMenuItems{
    MenuItemSpec{"GtillTovald321", "PopupMenu1", "", "Gå till Tovald32"},
    MenuItemSpec{"N1", "PopupMenu1", "", "-"},
    MenuItemSpec{"Visaformulr1", "PopupMenu1", "", "Visa formulär"},
    MenuItemSpec{"N2", "PopupMenu1", "", "-"},
    MenuItemSpec{"Version1", "PopupMenu1", "", "Version:"},
    MenuItemSpec{"terstllQuentoradatabaskoppling1", "PopupMenu1", "Version1",
                 "Återställ Quentora databaskoppling"},
    MenuItemSpec{"Patientbyteslogg1", "PopupMenu1", "Version1", "Patientbyteslogg"},
    MenuItemSpec{"N3", "PopupMenu1", "", "-"},
    MenuItemSpec{"Avsluta1", "PopupMenu1", "", "Avsluta"},
    MenuItemSpec{"Alltidverst1", "PopupMenu2", "", "Alltid överst", true},
    MenuItemSpec{"Startaminimerad1", "PopupMenu2", "", "Starta minimerad", true},
    MenuItemSpec{"Visapatientinformation1", "PopupMenu2", "", "Visa patientinformation", true},
    MenuItemSpec{"Frgainnanpatientlggstill1", "PopupMenu2", "", "Fråga innan patient läggs till",
                 true},
    MenuItemSpec{"BytlggtillpatientiTovalddirekt1", "PopupMenu2", "",
                 "Byt/lägg till patient i Tovald direkt", true},
    MenuItemSpec{"Varnaomolikapatienteraktiva1", "PopupMenu2", "",
                 "Varna om olika patienter aktiva", true},
    MenuItemSpec{"Redigerabefintligpatient1", "PopupMenu2", "", "Redigera befintlig patient", true,
                 "Kryssa bort för att INTE uppdatera befintliga patienter i Tovald"},
};

}  // namespace layout_detail

// In creation order; of siblings that overlap, a later one lies in front of an earlier one.
inline std::span<const ComponentSpec> FloaterComponents() { return layout_detail::kComponents; }
// Nothing when no component has that name.
inline const ComponentSpec* FindComponent(std::string_view name) {
  for (const ComponentSpec& layout : layout_detail::kComponents) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

// Both popup menus, items in menu order.
inline std::span<const MenuItemSpec> FloaterMenuItems() { return layout_detail::kMenuItems; }
inline const MenuItemSpec* FindMenuItem(std::string_view name) {
  for (const MenuItemSpec& layout : layout_detail::kMenuItems) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

}  // namespace app
