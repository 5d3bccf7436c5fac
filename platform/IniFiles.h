// Private-profile settings files: "key=value" lines under "[Section]" headers. Section and
// key names match without regard to ASCII case and with blanks around them trimmed; values
// are read with their surrounding blanks and one pair of double quotes removed. A leading
// UTF-8 byte-order mark is ignored. Writing changes one line (or adds what is missing) and
// keeps every other byte of the file; the file is replaced whole, never rewritten in place,
// so a write that fails leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

// The value of Key in Section of FileName; Default when the file cannot be read or the
// section or key is missing.
std::string GetPrivateProfileString(const std::string &Section, const std::string &Key,
                                    const std::string &Default, const std::string &FileName);

// Sets Key in Section of FileName to Value, creating the file, the section or the key when
// missing. The file holds the new content when this returns true; on false it is byte for
// byte as it was.
bool WritePrivateProfileString(const std::string &Section, const std::string &Key, const std::string &Value,
                               const std::string &FileName);

// A whole number with an optional sign, in decimal or in hexadecimal after "0x", that fits
// 32 bits; Default for anything else.
std::int32_t StrToIntDef(const std::string &S, std::int32_t Default);

// The reader and writer the window uses. Nothing of the file is held between calls.
class TIniFile {
public:
    explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
    const std::string &FileName() const { return FFileName; }

    std::string ReadString(const std::string &Section, const std::string &Key,
                           const std::string &Default) const;
    std::int32_t ReadInteger(const std::string &Section, const std::string &Key, std::int32_t Default) const;
    // Any number other than 0 is true.
    bool ReadBool(const std::string &Section, const std::string &Key, bool Default) const;

    // Raise EIniFileException "Unable to write to <FileName>" when the key cannot be written.
    void WriteString(const std::string &Section, const std::string &Key, const std::string &Value);
    void WriteInteger(const std::string &Section, const std::string &Key, std::int32_t Value);
    void WriteBool(const std::string &Section, const std::string &Key, bool Value);  // "1" or "0"

private:
    std::string FFileName;
};
