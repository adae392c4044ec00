#pragma once
// Shared by the resource script and the program, so a plain macro: the first (and only) icon,
// the one the system extracts as the program's icon.
#define ZEPHANSIM_ICON 1
