// The HTML Help control's one entry, as the help viewer calls it: HtmlHelpA(window, file,
// command, data). The file argument is "help.chm" or "help.chm::/topic.html".
#pragma once

#include <cstdint>

using HH_HWND = std::uintptr_t;
using HH_DATA = std::uintptr_t;

constexpr unsigned HH_DISPLAY_TOPIC = 0;  // data 0
constexpr unsigned HH_DISPLAY_TOC = 1;    // data 0
constexpr unsigned HH_DISPLAY_INDEX = 2;  // data: pointer to the keyword, zero-terminated
constexpr unsigned HH_HELP_CONTEXT = 15;  // data: the context number
constexpr unsigned HH_CLOSE_ALL = 18;     // window 0, file null, data 0

// The name the control is loaded by, from the folder of the executable.
constexpr const char *HHCtrlFileName = "HHCtrl.ocx";

// Returns the help window it shows (0 when it shows none).
using THtmlHelpProc = HH_HWND (*)(HH_HWND Window, const char *File, unsigned Command, HH_DATA Data);
