/*
 * Sets up the surroundings in which a real window runs without a user. One Qt application serves
 * the whole program, while SetUp gives each test its own program folder and replaces the message
 * boxes, the open-file dialog and the shell opener with handlers that record each call and take
 * their answers from the fixture. SetUp has to come before CreateForm, because the window looks
 * for its settings by the program's name, and TearDown destroys the window before it puts the
 * handlers back.
 */
#include "WindowFixture.h"

#include <QLabel>
#include <QTimer>
#include <ostream>

#include "Application.h"
#include "GuiApplication.h"
#include "Shell.h"
#include "WaveFile.h"

namespace {

// One Qt application for the whole test program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FApp = std::make_unique<TGuiApplication>(FArgc, FArgv); }
    void TearDown() override { FApp.reset(); }

private:
    // Qt keeps using argc and argv while the application lives, so they are members, declared
    // before FApp and destroyed after it.
    int FArgc = 1;
    char FName[16] = "brisola-tests";
    char *FArgv[2] = {FName, nullptr};
    std::unique_ptr<TGuiApplication> FApp;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const TheQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void PrintTo(const TShownBox &Box, std::ostream *Out) {
    *Out << "{\"" << Box.Text << "\", \"" << Box.Caption << "\", 0x" << std::hex << Box.Flags << std::dec << "}";
}

void WindowTest::SetUp() {
    InProgress = false;
    Application->SetExeName(Folder / "brisola");
    Application->SetTitle("brisola");
    Application->SetHelpFile("");
    FOldBoxes = SetMessageBoxHandler([this](const std::string &Text, const std::string &Caption, unsigned Flags) {
        Boxes.push_back({Text, Caption, Flags});
        // The low four bits hold the set of buttons, so a warning icon added to MB_YESNO does not
        // hide the question.
        if ((Flags & 0x0F) != MB_YESNO) return IDOK;
        if (Answers.empty()) return IDNO;
        const int Answer = Answers.front();
        Answers.pop_front();
        return Answer;
    });
    FOldDialog = SetOpenDialogHandler([this](TOpenDialog &Dialog) {
        DialogsShown.push_back(Dialog);
        if (!DialogConfirms) return false;
        Dialog.Files().Clear();
        for (const auto &File : DialogFiles) Dialog.Files().Add(File);
        return true;
    });
    SetShellOpener([this](const std::string &Path) { Opened.push_back(Path); });
}

void WindowTest::TearDown() {
    FForm.reset();
    SetMessageBoxHandler(std::move(FOldBoxes));
    SetOpenDialogHandler(std::move(FOldDialog));
    SetShellOpener(nullptr);
    InProgress = false;
}

TfrmMain &WindowTest::CreateForm() {
    // The old window goes first, so two never exist at once.
    FForm.reset();
    FForm = std::make_unique<TfrmMain>();
    return *FForm;
}

void WindowTest::WriteConfig(const std::string &Content) const {
    WriteFileBytes(ConfigPath(), std::vector<std::uint8_t>(Content.begin(), Content.end()));
}

std::string WindowTest::ReadConfig() const {
    const auto Bytes = ReadFileBytes(ConfigPath());
    return {Bytes.begin(), Bytes.end()};
}

std::string WindowTest::MakeWav(const std::string &Name, std::uint32_t DataBytes) const {
    std::vector<std::uint8_t> Data(DataBytes);
    // The bytes run 0, 37, 74 and so on, wrapping at 256: the same in every run, and not silence.
    for (std::uint32_t I = 0; I < DataBytes; ++I) Data[I] = static_cast<std::uint8_t>(I * 37);
    const std::string Path = Folder / Name;
    WriteFileBytes(Path, Wave(4, Data));
    return Path;
}

void RecordStatus(TfrmMain &Form, std::vector<TStatusSeen> &Seen) {
    // The previous handler is copied into the new one, so wrappers can be stacked. Form and Seen
    // are held by reference and must outlive the run.
    auto Window = Form.LameCoder->OnProgress;
    Form.LameCoder->OnProgress = [&Form, &Seen, Window](TObject *Sender, std::uint16_t Percent) {
        Window(Sender, Percent);
        Seen.push_back({Text(Form.lblStatusCommon), Text(Form.lblStatusPercent), Form.pbMain->value(), Percent});
    };
}

void Post(QObject *Context, std::function<void()> Action) {
    QTimer::singleShot(0, Context, std::move(Action));
}

std::string Text(const QLabel *Label) { return Label->text().toStdString(); }
