// A stand-in HTML Help control that records every HtmlHelpA call. Built as HHCtrl.ocx
// beside the test programs that load it; they reach the record through its second entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordedHtmlHelpCall {
    std::uintptr_t Window = 0;
    bool FileIsNull = false;
    std::string File;
    unsigned Command = 0;
    std::uintptr_t Data = 0;
    std::string DataText;  // the keyword, for HH_DISPLAY_INDEX
};

using TRecordedHtmlHelpCalls = std::vector<RecordedHtmlHelpCall> *(*)();
constexpr const char *RecordedCallsEntry = "RecordedHtmlHelpCalls";
