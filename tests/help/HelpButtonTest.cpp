// One click on the window's help button, with the program in folder F, reaches the control
// beside this test program as exactly one call.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "Application.h"
#include "RecordingHHCtrl.h"
#include "uMain.h"
#include "uReadsCHM.h"

namespace {

class HelpButtonTest : public ::testing::Test {
protected:
    // Made and destroyed here, not among the program's statics, which Qt cannot end from.
    static void SetUpTestSuite() {
        static int Argc = 1;
        static char Name[] = "help_button_tests";
        static char *Argv[] = {Name, nullptr};
        Qt = std::make_unique<QApplication>(Argc, Argv);
    }
    static void TearDownTestSuite() { Qt.reset(); }
    static inline std::unique_ptr<QApplication> Qt;
    void SetUp() override {
        Folder = std::filesystem::temp_directory_path() /
                 ("help-button-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
        Application->SetExeName((Folder / "brisola").string());
    }
    void TearDown() override {
        FreeHelpSystem();
        Application->SetExeName("");
        Application->SetHelpFile("");
        std::filesystem::remove_all(Folder);
    }
    std::filesystem::path Folder;
};

TEST_F(HelpButtonTest, OneClickIssuesExactlyOneHtmlHelpCallForTheStartPage) {
    FreeHelpSystem();
    InitializeReadsCHM();
    ASSERT_NE(ChmViewer, nullptr);
    auto Recorded =
        reinterpret_cast<TRecordedHtmlHelpCalls>(GetProcAddress(ChmViewer->HHCtrlModule, RecordedCallsEntry));
    ASSERT_NE(Recorded, nullptr) << "no recording control beside the test program";
    Application->SetHelpFile("");
    TfrmMain Form;
    Recorded()->clear();
    Form.btnHelp->click();
    ASSERT_EQ(Recorded()->size(), 1u);
    const auto &Call = Recorded()->front();
    EXPECT_EQ(Call.Window, 0u);
    EXPECT_FALSE(Call.FileIsNull);
    EXPECT_EQ(Call.File, Folder.string() + "/Помощь/Помощь.chm::/index.html");
    EXPECT_EQ(Call.Command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(Call.Data, 0u);
}

}  // namespace
