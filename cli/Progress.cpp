/*
 * Keeps a board of the files in hand and prints finished files, messages and the closing total
 * around it. Start, Update and Finish edit FLines by the file's index; on a terminal a change
 * erases the FDrawn lines drawn last and draws the board again. FDrawn must match what stands on
 * the terminal, so other output has to come between Erase and Draw, as in Message. The board takes
 * no lock: calls from several threads must be made one at a time.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string Duration(double Seconds) {
    // Rounded before it is split, so 59.6 s gives 1:00 and not 0:60.
    const auto Whole = static_cast<long long>(std::llround(Seconds));
    char Text[32];
    if (Whole >= 3600)
        std::snprintf(Text, sizeof Text, "%lld:%02lld:%02lld", Whole / 3600, Whole / 60 % 60, Whole % 60);
    else
        std::snprintf(Text, sizeof Text, "%lld:%02lld", Whole / 60, Whole % 60);
    return Text;
}

std::string Printable(const std::string &Text) {
    static constexpr char Named[] = "abtnvfr";  // \a (7) to \r (13)
    std::string Shown;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto Byte = static_cast<unsigned char>(Text[i]);
        // In UTF-8 a C1 control is 0xC2 followed by 0x80 to 0x9F; other characters led by 0xC2
        // pass unchanged.
        const bool C1 = Byte == 0xC2 && i + 1 < Text.size() && (static_cast<unsigned char>(Text[i + 1]) & 0xE0) == 0x80;
        if (Byte >= 0x20 && Byte != 0x7F && !C1) {
            Shown += Text[i];
            continue;
        }
        // A C1 control gives both its bytes here, and i++ steps over the second: U+0085 shows as
        // \302\205.
        for (const unsigned char B : C1 ? std::string(Text, i++, 2) : std::string(1, Text[i])) {
            if (B >= 7 && B <= 13) {
                Shown += {'\\', Named[B - 7]};
            } else {
                char Octal[5];
                std::snprintf(Octal, sizeof Octal, "\\%03o", B);
                Shown += Octal;
            }
        }
    }
    return Shown;
}

std::string ProgressBoard::Text(std::size_t Index, const Line &L) const {
    return std::to_string(Index + 1) + "/" + std::to_string(FCount) + " " + L.Label + " " +
           std::to_string(L.Percent) + "%";
}

std::string TailOf(const std::string &Text, std::size_t Columns) {
    auto IsLead = [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; };
    const auto Length = static_cast<std::size_t>(std::count_if(Text.begin(), Text.end(), IsLead));
    if (Length <= Columns) return Text;
    if (Columns <= 3) return std::string(Columns, '.');
    std::size_t Drop = Length - (Columns - 3), At = 0;
    // A character counts as dropped at its last byte, so the cut does not split one. For ten
    // characters in 6 columns Drop is 7, and three stay behind the dots.
    for (; At < Text.size() && Drop > 0; ++At)
        if (At + 1 >= Text.size() || IsLead(Text[At + 1])) --Drop;
    return "..." + Text.substr(At);
}

std::string ProgressBoard::Fitted(std::size_t Index, const Line &L) const {
    const std::string Full = Text(Index, L);
    if (FWidth == 0) return Full;
    // The number and the percentage stay; the name gives way, its end kept.
    const std::size_t Fixed = Full.size() - L.Label.size();
    // One column stays free at the right edge. With 1/3, 5% and a width of 80, Fixed is 7 and the
    // name gets 72.
    const std::size_t Room = FWidth > Fixed + 1 ? FWidth - Fixed - 1 : 0;
    return std::to_string(Index + 1) + "/" + std::to_string(FCount) + " " + TailOf(L.Label, Room) + " " +
           std::to_string(L.Percent) + "%";
}

void ProgressBoard::Erase() {
    if (FDrawn > 0) FOut << "\033[" << FDrawn << "F\033[J";
    FDrawn = 0;
}

void ProgressBoard::Draw() {
    for (const auto &[Index, L] : FLines) FOut << Fitted(Index, L) << '\n';
    FDrawn = FLines.size();
    FOut << std::flush;
}

void ProgressBoard::Start(std::size_t Index, const std::string &Label) {
    // Escaped before it is stored, so that Fitted measures the text as it is shown.
    FLines[Index] = {Printable(Label), 0};
    if (!FTerminal || FQuiet) return;
    Erase();
    Draw();
}

void ProgressBoard::Update(std::size_t Index, int Percent) {
    const auto It = FLines.find(Index);
    if (It == FLines.end() || It->second.Percent == Percent) return;
    It->second.Percent = Percent;
    if (!FTerminal || FQuiet) return;
    Erase();
    Draw();
}

void ProgressBoard::Finish(std::size_t Index, bool Done) {
    const auto It = FLines.find(Index);
    if (It == FLines.end()) return;
    Line L = It->second;
    FLines.erase(It);
    if (FQuiet) return;
    Erase();
    if (Done) {
        L.Percent = 100;
        // Written in full, not fitted: this line is not counted in FDrawn, so it may wrap without
        // upsetting the next Erase.
        FOut << Text(Index, L) << '\n';
    }
    if (FTerminal) Draw();
    FOut << std::flush;
}

void ProgressBoard::Message(const std::string &Text) {
    if (FTerminal && !FQuiet) Erase();
    // Both streams may lead to the same terminal, so the erasure must arrive before the message
    // does.
    FOut << std::flush;
    FErr << Printable(Text) << '\n' << std::flush;
    if (FTerminal && !FQuiet) Draw();
}

void ProgressBoard::Total(std::size_t Files, double AudioSeconds, double WallSeconds) {
    if (FQuiet) return;
    char Speed[64];
    std::snprintf(Speed, sizeof Speed, " in %.1f s (%.1fx realtime)", WallSeconds,
                  WallSeconds > 0 ? AudioSeconds / WallSeconds : 0.0);
    FOut << Files << (Files == 1 ? " file, " : " files, ") << Duration(AudioSeconds) << " of audio" << Speed
         << '\n'
         << std::flush;
}
