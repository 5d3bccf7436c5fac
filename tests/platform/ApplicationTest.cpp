/*
 * Checks how the application object reports exceptions, picks a help file and names the running
 * program. Each test uses its own local TApplication, with lambdas taking the place of the message
 * box and the active window.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Application.h"

namespace {

TEST(Application, ShowExceptionGivesTheBoxTheTitleAndTheMessageWithItsFullStop) {
    TApplication App;
    App.SetTitle("brisola");
    std::string Caption, Text;
    App.SetExceptionBox([&](const std::string &C, const std::string &T) {
        Caption = C;
        Text = T;
    });
    App.ShowException(std::runtime_error("Write Error"));
    EXPECT_EQ(Caption, "brisola");
    EXPECT_EQ(Text, "Write Error.");
}

TEST(Application, CurrentHelpFileIsTheActiveWindowsOwnElseTheApplications) {
    TApplication App;
    App.SetHelpFile("/opt/app/help.chm");
    EXPECT_EQ(App.CurrentHelpFile(), "/opt/app/help.chm");
    std::string FormFile;
    // The lambda reads FormFile by reference at each query; while it is empty, the application's
    // own file is used.
    App.SetActiveFormHelpFile([&] { return FormFile; });
    EXPECT_EQ(App.CurrentHelpFile(), "/opt/app/help.chm");
    FormFile = "/opt/app/form.chm";
    EXPECT_EQ(App.CurrentHelpFile(), "/opt/app/form.chm");
}

TEST(Application, ExeNameIsTheRunningProgramUnlessSetOtherwise) {
    TApplication App;
    // Tied to the name of the test executable, so renaming that target means changing this too.
    EXPECT_EQ(std::filesystem::path(App.ExeName()).filename(), "platform_tests");
    App.SetExeName("/elsewhere/brisola");
    EXPECT_EQ(App.ExeName(), "/elsewhere/brisola");
    App.ProcessMessages();  // no event loop: returns at once
    ASSERT_NE(Application, nullptr);
}

}  // namespace
