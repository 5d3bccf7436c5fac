/*
 * Checks small text and number helpers at the values where their behaviour changes. The text tests
 * run tables of input and expected output, with the input printed on failure. The number tests
 * pair the last value that fits with the first that does not, and also pin the exception type and
 * its wording.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "Checked.h"
#include "SysUtils.h"

namespace {

// The full stop is 0x2E: ")" (0x29) and "," (0x2C) sort before it and stay as they are, "/" (0x2F)
// sorts after it and gets one. A Cyrillic letter ends in a UTF-8 byte above 0x7F, which has to
// count as large, not as a negative char.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
    const struct {
        const char *Message, *Shown;
    } Cases[] = {
        {"Read Error", "Read Error."},
        {"Done.", "Done."},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"Ends with a comma,", "Ends with a comma,"},
        {"Ends with a slash/", "Ends with a slash/."},
        {"beEncodeChunk failed 7", "beEncodeChunk failed 7."},
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto &C : Cases) EXPECT_EQ(ErrorBoxText(C.Message), C.Shown) << C.Message;
}

// Slash, backslash and colon each end the folder part; a name with none of them has an empty
// folder.
TEST(ExtractFilePath, KeepsTheFolderWithItsLastSeparator) {
    const struct {
        const char *Name, *Folder;
    } Cases[] = {
        {"/opt/brisola/brisola", "/opt/brisola/"},
        {"C:\\Program Files\\brisola.exe", "C:\\Program Files\\"},
        {"C:brisola.exe", "C:"},
        {"brisola", ""},
        {"/", "/"},
    };
    for (const auto &C : Cases) EXPECT_EQ(ExtractFilePath(C.Name), C.Folder) << C.Name;
}

TEST(SysErrorMessage, GivesTheSystemsText) {
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}

TEST(Checked, NarrowingOutsideTheTargetRaisesARangeError) {
    EXPECT_EQ(RangeChecked<std::uint16_t>(65535u), 65535);
    EXPECT_EQ(RangeChecked<std::uint32_t>(std::int64_t{4294967295}), 4294967295u);
    EXPECT_THROW(RangeChecked<std::uint16_t>(65536u), ERangeError);
    EXPECT_THROW(RangeChecked<std::uint32_t>(-1), ERangeError);
    EXPECT_THROW(RangeChecked<std::uint32_t>(std::int64_t{4294967296}), ERangeError);
    try {
        (void)RangeChecked<std::uint16_t>(-1);
    } catch (const Exception &E) {
        EXPECT_STREQ(E.what(), "Range check error");
    }
}

TEST(Checked, OverflowingSumsAndProductsRaiseAnOverflowError) {
    EXPECT_EQ(CheckedAdd<std::uint32_t>(4294967294u, 1u), 4294967295u);
    EXPECT_THROW(CheckedAdd<std::uint32_t>(4294967295u, 1u), EIntOverflow);
    EXPECT_THROW(CheckedSub<std::uint32_t>(0u, 1u), EIntOverflow);
    // 65536 x 32768 is 2147483648, one more than a signed 32-bit integer holds.
    EXPECT_THROW(CheckedMul<std::int32_t>(65536, 32768), EIntOverflow);
    EXPECT_EQ(CheckedMul<std::int32_t>(65535, 32767), 2147385345);
    try {
        (void)CheckedAdd<std::int32_t>(2147483647, 1);
    } catch (const Exception &E) {
        EXPECT_STREQ(E.what(), "Integer overflow");
    }
}

}  // namespace
