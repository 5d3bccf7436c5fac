// Without a usable control beside the program (none at all, or one without HtmlHelpA) the
// viewer still takes every .chm request, and every call to the control is skipped.
#include <gtest/gtest.h>

#include "Application.h"
#include "uReadsCHM.h"

namespace {

TEST(MISSING_CONTROL_SUITE, ViewerStillAcceptsChmRequestsAndTheHelpButtonPathDoesNothing) {
    FreeHelpSystem();
    InitializeReadsCHM();
    ASSERT_NE(ChmViewer, nullptr);
    EXPECT_EQ(ChmViewer->HHCtrlModule != nullptr, EXPECT_MODULE != 0);
    EXPECT_EQ(ChmViewer->HtmlHelpProc, nullptr);
    Application->SetHelpFile("/f/Помощь/Помощь.chm");
    EXPECT_TRUE(ChmViewer->AcceptsTopic("index.html"));
    EXPECT_NO_THROW(Application->HelpTopic("index.html"));
    EXPECT_NO_THROW(ChmViewer->OpenContents());
    EXPECT_NO_THROW(ChmViewer->OpenKeyword("k"));
    EXPECT_NO_THROW(ChmViewer->OpenContext(1, "a.chm"));
    FinalizeReadsCHM();
    FreeHelpSystem();
    EXPECT_EQ(ChmViewer, nullptr);
    Application->SetHelpFile("");
}

}  // namespace
