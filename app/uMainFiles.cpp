// The source file list and the output names.
#include <QFontMetrics>

#include "OutputCollisions.h"
#include "OutputNames.h"
#include "Shell.h"
#include "uMain.h"

namespace {

// "A", "A и B", "A, B и C".
std::string Enumerated(const std::vector<std::string> &Names) {
    std::string Text;
    // The test for the first name comes before the one for the last, so a single name, which is
    // both, gets no joining word.
    for (std::size_t I = 0; I < Names.size(); ++I)
        Text += (I == 0 ? "" : I + 1 == Names.size() ? " и " : ", ") + Names[I];
    return Text;
}

// The entry with the focus rectangle. Like a list box's caret, it rests on the first entry
// until another one takes it.
int CaretIndex(const QListWidget *List) {
    if (List->currentRow() >= 0) return List->currentRow();
    return List->count() > 0 ? 0 : -1;
}

}  // namespace

TStringList TfrmMain::lbFilesEntries() const {
    TStringList Entries;
    for (int I = 0; I < lbFiles->count(); ++I) Entries.Add(lbFiles->item(I)->text().toStdString());
    return Entries;
}

void TfrmMain::btnSelectFilesClick(QObject *) {
    if (Open.Execute()) {
        lbFiles->clear();
        for (const std::string &File : Open.Files().Items()) lbFiles->addItem(QString::fromStdString(File));
    }
    // Runs after a cancelled dialog too, where the list is unchanged and is simply measured again.
    ResizeScroll();
}

// The extent is the widest entry plus 5 pixels: 300 gives 305, and an empty list gives 5. It has
// to be stored before doItemsLayout, which makes the list ask the delegate for its row sizes
// again.
void TfrmMain::ResizeScroll() {
    const QFontMetrics Metrics(lbFiles->font());
    int Widest = 0;
    for (int I = 0; I < lbFiles->count(); ++I)
        Widest = std::max(Widest, Metrics.horizontalAdvance(lbFiles->item(I)->text()));
    FHorizontalExtent = Widest + 5;
    lbFiles->doItemsLayout();
}

void TfrmMain::lbFilesKeyDown(QObject *, std::uint16_t &Key, TShiftState) {
    if (Key != VK_DELETE) return;
    // Goes from the last row up because taking a row moves the later ones down: with rows 1 and 2
    // selected, an upward count would take 1, find the old 2 at 1 and pass over it. takeItem hands
    // the item to the caller, and the temporary unique_ptr deletes it.
    for (int I = lbFiles->count() - 1; I >= 0; --I)
        if (lbFiles->item(I)->isSelected()) std::unique_ptr<QListWidgetItem>(lbFiles->takeItem(I));
}

void TfrmMain::lbFilesDblClick(QObject *) {
    const TStringList Entries = lbFilesEntries();
    ShellOpen(Entries[CaretIndex(lbFiles)]);
}

// Sources and Outputs are parallel, so Outputs needs an entry for each source. The plan keeps that
// order, which is why the indices in a collision can be used on both lists.
std::string CollisionMessage(const std::vector<std::string> &Sources,
                             const std::vector<std::string> &Outputs) {
    std::vector<TPlannedOutput> Plan;
    for (std::size_t I = 0; I < Sources.size(); ++I) Plan.push_back({Sources[I], Outputs[I], {}});
    std::string Message;
    auto Line = [&](const std::string &Text) { Message += (Message.empty() ? "" : "\n") + Text; };
    for (const TCollision &C : FindCollisions(Plan)) {
        std::vector<std::string> Others;
        for (const std::size_t I : C.Others) Others.push_back(Sources[I]);
        if (C.Kind == TCollisionKind::OwnSource)
            Line("Файл " + Sources[C.Index] + " был бы записан поверх самого себя!");
        if (C.Kind == TCollisionKind::OverwritesSource)
            Line("Файл " + Outputs[C.Index] + ", получаемый из " + Sources[C.Index] +
                 ", был бы записан поверх исходного файла " + Enumerated(Others) + "!");
        // Said once, by the first of them.
        if (C.Kind == TCollisionKind::SharedOutput && C.Others.front() > C.Index) {
            // The collision's own source is put in front of the others, so the message names the
            // whole group: index 0 with others 2 and 5 lists sources 0, 2 and 5.
            Others.insert(Others.begin(), Sources[C.Index]);
            Line("Файлы " + Enumerated(Others) + " были бы записаны в один и тот же файл " +
                 Outputs[C.Index] + "!");
        }
    }
    return Message;
}

// InputFiles must already hold the entries of lbFiles, since the loop counts the list but indexes
// the copy. The names come from the same AttachedOutputName call that btnStartClick checked for
// collisions, so DefaultExt must not change in between.
void TfrmMain::AttachToOutputFiles() {
    TStrings &Outputs = *LameCoder->OutputFiles();
    Outputs.Assign(LameCoder->InputFiles());
    for (int I = 0; I < lbFiles->count(); ++I)
        Outputs.Put(I, AttachedOutputName(Outputs[I], LameCoder->DefaultExt()));
}
