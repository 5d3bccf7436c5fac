// Settings files of any content: a key written reads back as written, another key reads as
// before, and the file keeps every byte but those of the one line set (or the lines added).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IniFiles.h"

namespace {

// A folder of this process's own, on tmpfs when there is one (no disk writes per input).
const std::string &Folder() {
    static const std::string Name = [] {
        const std::filesystem::path Base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string Pattern = (Base / "brisola-fuzz-XXXXXX").string();
        if (!::mkdtemp(Pattern.data())) std::abort();
        return Pattern;
    }();
    // Registered after Name exists, so it runs before Name goes.
    static const int Removal = std::atexit([] { std::filesystem::remove_all(Folder()); });
    (void)Removal;
    return Name;
}

void Fail(const char *What, const std::string &Detail) {
    std::fprintf(stderr, "settings file: %s: %s\n", What, Detail.c_str());
    std::abort();
}

std::string Slurp(const std::string &Name) {
    std::ifstream In(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void Spill(const std::string &Name, const std::string &Content) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    if (!Out) Fail("cannot prepare", Name);
}

// A section or key name: letters, digits, a few marks and blanks inside, never empty.
std::string Name(FuzzedDataProvider &In) {
    static constexpr char Alphabet[] = "abcXYZ019_.- \t";
    std::string N;
    const auto Length = In.ConsumeIntegralInRange<std::size_t>(1, 12);
    for (std::size_t I = 0; I < Length; ++I) N += Alphabet[In.ConsumeIntegralInRange<std::size_t>(0, 13)];
    if (N.find_first_not_of(" \t") == std::string::npos) N = "k";
    return N;
}

// A value that reads back unchanged: no line end, no blank at either end, not in quotes.
std::string Value(FuzzedDataProvider &In) {
    std::string V = In.ConsumeRandomLengthString(40);
    std::erase_if(V, [](char C) { return C == '\r' || C == '\n'; });
    while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.erase(0, 1);
    while (!V.empty() && (V.back() == ' ' || V.back() == '\t')) V.pop_back();
    if (V.size() >= 2 && V.front() == '"' && V.back() == '"') V.back() = 'x';
    return V;
}

std::string Folded(const std::string &N) {
    std::string F;
    for (char C : N)
        if (C != ' ' && C != '\t') F += (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
    return F;
}

// Before = P + X + S and After = P + Y + S with X within one line: the bytes that differ
// from Before lie within a single line of it.
void CheckOnlyOneLineChanged(const std::string &Before, const std::string &After) {
    std::size_t Prefix = 0;
    while (Prefix < Before.size() && Prefix < After.size() && Before[Prefix] == After[Prefix]) ++Prefix;
    std::size_t Suffix = 0;
    while (Suffix < Before.size() - Prefix && Suffix < After.size() - Prefix &&
           Before[Before.size() - 1 - Suffix] == After[After.size() - 1 - Suffix])
        ++Suffix;
    const std::string Lost = Before.substr(Prefix, Before.size() - Prefix - Suffix);
    if (Lost.find_first_of("\r\n") != std::string::npos) Fail("bytes beyond the key's line changed", Lost);
    if (Before.starts_with("\xEF\xBB\xBF") && !After.starts_with("\xEF\xBB\xBF"))
        Fail("byte-order mark lost", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    FuzzedDataProvider In(Data, Size);
    const std::string Section = Name(In), Key = Name(In), Written = Value(In);
    const std::string OtherSection = In.ConsumeBool() ? Section : Name(In), OtherKey = Name(In);
    const std::string Before = In.ConsumeRemainingBytesAsString();
    const std::string Ini = Folder() + "/config.ini";
    Spill(Ini, Before);

    const std::string Missing = "\x01missing";
    const std::string OtherBefore = GetPrivateProfileString(OtherSection, OtherKey, Missing, Ini);
    if (!WritePrivateProfileString(Section, Key, Written, Ini)) Fail("write refused", Section + "/" + Key);
    const std::string After = Slurp(Ini);
    const std::string Read = GetPrivateProfileString(Section, Key, Missing, Ini);
    if (Read != Written) Fail("written key reads otherwise", Key + "=" + Written + " read " + Read);
    const bool Same = Folded(OtherSection) == Folded(Section) && Folded(OtherKey) == Folded(Key);
    if (!Same && GetPrivateProfileString(OtherSection, OtherKey, Missing, Ini) != OtherBefore)
        Fail("another key changed", OtherSection + "/" + OtherKey);
    CheckOnlyOneLineChanged(Before, After);
    return 0;
}
