#pragma once
// The names by which floaters and their peers find each other on the desktop.

namespace app {

// The application's hidden top-level window, as a running floater is recognised by.
inline constexpr char kApplicationClass[] = "TApplication";
inline constexpr char kApplicationTitle[] = "Quentora Dental Floater";

// The floater's main window. Its caption is never shown; the spelling is what peers look for.
inline constexpr char kMainWindowClass[] = "TOrvenaFloaterFrm";
inline constexpr char kMainWindowCaption[] = "QuentoraDenatlFloaterFrm";

// Registered message names, in the order they are registered.
inline constexpr char kGetActivePatient[] = "GET_ACTIVE_PATIENT";
inline constexpr char kSetActiveFlik[] = "SET_ACTIVE_FLIK";
inline constexpr char kSetActivePatient[] = "SET_ACTIVE_PATIENT";
inline constexpr char kSetActivePersonnr[] = "SET_ACTIVE_PERSONNR";

// The version text shown in the tray menu.
inline constexpr char kVersionText[] = "4.10.2";

}  // namespace app
