/*
 * Checks a date text and rewrites it as a timestamp that stops at the precision given, from "YYYY"
 * to "YYYY-MM-DDTHH:MM:SS". One cursor passes over the trimmed text from left to right, each part
 * being taken only after the one before it proved valid. A part out of range or text left over
 * rejects the whole date.
 */
#include "Id3Timestamp.h"

#include <array>
#include <cctype>

namespace {

class TDateText {
public:
    explicit TDateText(std::string_view Text) : FText(Text) {}

    bool AtEnd() const { return FAt == FText.size(); }
    bool Take(char C) {
        if (AtEnd() || FText[FAt] != C) return false;
        ++FAt;
        return true;
    }
    // Exactly Count digits, or nothing taken.
    std::optional<int> Number(std::size_t Count) {
        // FAt never passes the text's size, so the subtraction cannot wrap.
        if (FText.size() - FAt < Count) return std::nullopt;
        int Value = 0;
        for (std::size_t i = 0; i < Count; ++i) {
            const char C = FText[FAt + i];
            if (!std::isdigit(static_cast<unsigned char>(C))) return std::nullopt;
            Value = Value * 10 + (C - '0');
        }
        FAt += Count;
        return Value;
    }
    void SkipDigits() {
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(FText[FAt]))) ++FAt;
    }

private:
    std::string_view FText;
    std::size_t FAt = 0;
};

int DaysIn(int Year, int Month) {
    constexpr std::array<int, 12> Days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    // Month must already be 1 to 12, as it indexes the table. 1900 gives February 28 days, 2000
    // gives it 29.
    return Month == 2 && Leap ? 29 : Days[static_cast<std::size_t>(Month - 1)];
}

std::string TwoDigits(int V) { return {static_cast<char>('0' + V / 10), static_cast<char>('0' + V % 10)}; }

std::string_view Trimmed(std::string_view S) {
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.front()))) S.remove_prefix(1);
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.remove_suffix(1);
    return S;
}

// "Z", "+HH", "+HHMM" or "+HH:MM" (or "-"), checked and dropped.
bool TakeZone(TDateText &T) {
    if (T.Take('Z')) return true;
    if (!T.Take('+') && !T.Take('-')) return false;
    const auto Hours = T.Number(2);
    if (!Hours || *Hours > 14) return false;
    if (T.AtEnd()) return true;
    // The colon is optional, but once past the hours, two minute digits must follow: "+05:" fails.
    T.Take(':');
    const auto Minutes = T.Number(2);
    return Minutes && *Minutes < 60;
}

}  // namespace

std::optional<std::string> Id3Timestamp(std::string_view Date) {
    TDateText T(Trimmed(Date));
    const auto Year = T.Number(4);
    if (!Year) return std::nullopt;
    std::string Out = std::to_string(*Year);
    // Restores zeros lost in the number: "0099" becomes 99, then "0099" again. Four digits at most
    // keep the count from wrapping.
    Out.insert(0, 4 - Out.size(), '0');
    if (T.AtEnd()) return Out;
    const auto Month = T.Take('-') ? T.Number(2) : std::nullopt;
    if (!Month || *Month < 1 || *Month > 12) return std::nullopt;
    Out += "-" + TwoDigits(*Month);
    if (T.AtEnd()) return Out;
    const auto Day = T.Take('-') ? T.Number(2) : std::nullopt;
    // The month was checked above, so DaysIn gets a valid index.
    if (!Day || *Day < 1 || *Day > DaysIn(*Year, *Month)) return std::nullopt;
    Out += "-" + TwoDigits(*Day);
    if (T.AtEnd()) return Out;
    if (!T.Take('T') && !T.Take(' ')) return std::nullopt;
    // Hours, minutes and seconds, each after the one before; a zone may follow any of them.
    constexpr std::array<int, 3> Limits = {23, 59, 59};
    for (std::size_t Part = 0; Part < Limits.size(); ++Part) {
        // Without a colon the rest is left for the zone check: "2024-05-01 10Z" gives
        // "2024-05-01T10".
        if (Part > 0 && !T.Take(':')) break;
        const auto Value = T.Number(2);
        if (!Value || *Value > Limits[Part]) return std::nullopt;
        Out += (Part == 0 ? "T" : ":") + TwoDigits(*Value);
        // A fraction of a second is passed over, not rounded: "45.9" stays 45.
        if (Part == 2 && (T.Take('.') || T.Take(','))) T.SkipDigits();
    }
    // The zone is dropped without shifting the time, so "10:00+02:00" keeps 10:00.
    if (!T.AtEnd() && !TakeZone(T)) return std::nullopt;
    return T.AtEnd() ? std::optional<std::string>(Out) : std::nullopt;
}
