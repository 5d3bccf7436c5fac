// What the user sees of a run: on a terminal one line per file in hand, redrawn in place; else
// one plain line per file when it is done. Messages go to their own stream, the lines in hand
// drawn again below them.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

class ProgressBoard {
public:
    // Width: of the terminal; lines drawn in place are cut to it, so that none wraps.
    ProgressBoard(std::ostream &Out, std::ostream &Err, bool Terminal, bool Quiet, std::size_t Count,
                  std::size_t Width = 0)
        : FOut(Out), FErr(Err), FTerminal(Terminal), FQuiet(Quiet), FCount(Count), FWidth(Width) {}

    void Start(std::size_t Index, const std::string &Label);
    void Update(std::size_t Index, int Percent);
    // Done files get their line for good; the others just leave the board.
    void Finish(std::size_t Index, bool Done);
    void Message(const std::string &Text);
    // "3 files, 4:10 of audio in 2.1 s (119.0x realtime)"
    void Total(std::size_t Files, double AudioSeconds, double WallSeconds);

private:
    struct Line {
        std::string Label;
        int Percent = 0;
    };
    std::string Text(std::size_t Index, const Line &L) const;
    std::string Fitted(std::size_t Index, const Line &L) const;
    void Erase();
    void Draw();

    std::ostream &FOut, &FErr;
    bool FTerminal, FQuiet;
    std::size_t FCount;
    std::size_t FWidth;
    std::map<std::size_t, Line> FLines;
    std::size_t FDrawn = 0;  // lines of the board on the terminal now
};

// "1:02:03", "4:10", "0:07"
std::string Duration(double Seconds);

// The end of Text in at most Columns characters (UTF-8 code points), "..." in front when cut.
std::string TailOf(const std::string &Text, std::size_t Columns);

// Text as a terminal should show it: control characters (C0, DEL and C1) escaped as ls -b does
// (\n, \t, ... or octal \ooo), so that a file name cannot move the cursor or change colours.
std::string Printable(const std::string &Text);
