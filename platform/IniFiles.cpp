/*
 * Reads and writes settings by loading the whole file for each call and leaving the matching and
 * editing to the functions of IniFileText.h. A write passes the edited text to ReplaceFileContent.
 * TIniFile adds a fixed file name and carries numbers and booleans as strings over the same two
 * paths. Nothing is cached, so each read sees the file as it is at that moment, and each write
 * costs a full read and replacement.
 */
#include "IniFiles.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "IniFileText.h"
#include "ReplaceFile.h"
#include "SysUtils.h"

namespace {

std::optional<std::string> ReadWholeFile(const std::string &FileName) {
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return std::nullopt;
    std::ostringstream Content;
    Content << In.rdbuf();
    // Copying an empty file sets the fail bit on Content, not on In. Only In is tested, so an
    // empty file gives an empty string rather than a failure.
    if (In.bad()) return std::nullopt;
    return Content.str();
}

}  // namespace

std::string GetPrivateProfileString(const std::string &Section, const std::string &Key,
                                    const std::string &Default, const std::string &FileName) {
    const auto Content = ReadWholeFile(FileName);
    if (!Content) return Default;
    // A key that is present with an empty value returns that empty value, not Default.
    return ReadProfileValue(*Content, Section, Key).value_or(Default);
}

bool WritePrivateProfileString(const std::string &Section, const std::string &Key, const std::string &Value,
                               const std::string &FileName) {
    std::string Content;
    // A name the system cannot look up is a write that fails, not an error of its own.
    std::error_code Error;
    const auto Status = std::filesystem::status(FileName, Error);
    // A missing file may set Error as well, so it is let through by its type and starts from empty
    // content.
    if (Error && Status.type() != std::filesystem::file_type::not_found) return false;
    if (std::filesystem::exists(Status)) {
        // A file we cannot read is not rewritten: its content would be lost.
        const auto Old = ReadWholeFile(FileName);
        if (!Old) return false;
        Content = *Old;
    }
    return ReplaceFileContent(FileName, WithProfileValue(Content, Section, Key, Value));
}

std::int32_t StrToIntDef(const std::string &S, std::int32_t Default) {
    std::string_view Rest(S);
    bool Negative = false;
    if (!Rest.empty() && (Rest.front() == '+' || Rest.front() == '-')) {
        Negative = Rest.front() == '-';
        Rest.remove_prefix(1);
    }
    int Base = 10;
    // The length test leaves a bare "0x" to the decimal parse, which stops at the x and yields
    // Default. The sign is already gone, so "-0x10" gives -16.
    if (Rest.size() > 2 && Rest[0] == '0' && (Rest[1] == 'x' || Rest[1] == 'X')) {
        Base = 16;
        Rest.remove_prefix(2);
    }
    // from_chars accepts a minus of its own, so without this test "--5" would pass as a number.
    if (Rest.empty() || Rest.front() == '+' || Rest.front() == '-') return Default;
    // 64 bits hold the magnitude before the sign is applied: "-2147483648" fits, while
    // "2147483648" and "0xFFFFFFFF" exceed the 32-bit range and give Default.
    std::int64_t Magnitude = 0;
    const auto [End, Error] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Magnitude, Base);
    // Parsing must use up the whole text, so "12abc" or a trailing blank gives Default, as does a
    // number too large for 64 bits.
    if (Error != std::errc() || End != Rest.data() + Rest.size()) return Default;
    const std::int64_t Value = Negative ? -Magnitude : Magnitude;
    if (Value < INT32_MIN || Value > INT32_MAX) return Default;
    return static_cast<std::int32_t>(Value);
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const {
    return GetPrivateProfileString(Section, Key, Default, FFileName);
}

std::int32_t TIniFile::ReadInteger(const std::string &Section, const std::string &Key,
                                   std::int32_t Default) const {
    // A missing key and a value that is no number both end at Default.
    return StrToIntDef(ReadString(Section, Key, ""), Default);
}

bool TIniFile::ReadBool(const std::string &Section, const std::string &Key, bool Default) const {
    // The text must be a number: a word such as "true" gives Default.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

// WriteInteger and WriteBool also go through here, so they raise the same exception on failure.
void TIniFile::WriteString(const std::string &Section, const std::string &Key, const std::string &Value) {
    if (!WritePrivateProfileString(Section, Key, Value, FFileName))
        throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Key, std::int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string &Section, const std::string &Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}
