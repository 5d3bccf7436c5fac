/*
 * Appends each HtmlHelpA call to one list inside this library and returns 0; the second export
 * hands out that list's address.
 */
#include "RecordingHHCtrl.h"

#include "HtmlHelp.h"

namespace {
std::vector<RecordedHtmlHelpCall> Calls;
}

extern "C" __attribute__((visibility("default"))) HH_HWND HtmlHelpA(HH_HWND Window, const char *File,
                                                                    unsigned Command, HH_DATA Data) {
    RecordedHtmlHelpCall Call{Window, File == nullptr, File ? File : "", Command, Data, {}};
    // Only here is Data taken as text, copied before the caller's string can end.
    if (Command == HH_DISPLAY_INDEX && Data) Call.DataText = reinterpret_cast<const char *>(Data);
    Calls.push_back(Call);
    return 0;
}

extern "C" __attribute__((visibility("default"))) std::vector<RecordedHtmlHelpCall> *RecordedHtmlHelpCalls() {
    return &Calls;
}
