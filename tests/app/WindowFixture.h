// A window of its own per test: a fresh folder for its executable name (so its settings
// file and help file lie there), message boxes and the open-file dialog answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "TempFolder.h"
#include "uMain.h"

struct TShownBox {
    std::string Text;
    std::string Caption;
    unsigned Flags;
    bool operator==(const TShownBox &) const = default;
};
void PrintTo(const TShownBox &Box, std::ostream *Out);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TfrmMain &CreateForm();
    TfrmMain &Form() { return *FForm; }

    std::string ConfigPath() const { return Folder / "config.ini"; }
    void WriteConfig(const std::string &Content) const;
    std::string ReadConfig() const;
    // A 16-bit stereo WAVE file with DataBytes bytes of samples.
    std::string MakeWav(const std::string &Name, std::uint32_t DataBytes) const;

    // Answers for the Yes/No boxes, in order; without one the answer is No.
    std::deque<int> Answers;
    std::vector<TShownBox> Boxes;
    // What the open-file dialog answers; every call is recorded.
    bool DialogConfirms = true;
    std::vector<std::string> DialogFiles;
    std::vector<TOpenDialog> DialogsShown;
    std::vector<std::string> Opened;

    TempFolder Folder;

private:
    std::unique_ptr<TfrmMain> FForm;
    TMessageBoxHandler FOldBoxes;
    TOpenDialogHandler FOldDialog;
};

// The status line as a run shows it after each progress event.
struct TStatusSeen {
    std::string Counter;
    std::string Percent;
    int Bar;
    std::uint16_t PercentComplete;
};
// Records the status line after each of the window's own progress handlers.
void RecordStatus(TfrmMain &Form, std::vector<TStatusSeen> &Seen);

// Posts Action, so it runs from the message pump, as a user's click or close would.
void Post(QObject *Context, std::function<void()> Action);

std::string Text(const QLabel *Label);
