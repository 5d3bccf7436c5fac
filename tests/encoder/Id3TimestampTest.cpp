// Dates as tags carry them, into ID3v2.4 timestamps or refused.
#include <gtest/gtest.h>

#include "Id3Timestamp.h"

namespace {

// Each accepted date keeps its own precision, from the year alone to seconds. Outer spaces go, a
// space before the time becomes T, and fractions and zones are dropped without shifting the clock:
// 23:30:00+02:00 stays 23:30:00. Days are checked against the calendar, so 29 February passes in
// 2000 but not in 1900, and a zone is taken only after a time.
TEST(Id3Timestamp, IsoDatesBecomeTimestampsAndOtherTextNone) {
    const struct {
        const char *Date, *Timestamp;  // nullptr: no date
    } Cases[] = {
        {"2024", "2024"},
        {"0999", "0999"},
        {"2024-03", "2024-03"},
        {"2024-03-05", "2024-03-05"},
        {" 2024-03-05 ", "2024-03-05"},
        {"2024-03-05T21", "2024-03-05T21"},
        {"2024-03-05T21:30", "2024-03-05T21:30"},
        {"2024-03-05T21:30:59", "2024-03-05T21:30:59"},
        {"2024-03-05 21:30", "2024-03-05T21:30"},
        {"2024-03-05T21:30:00Z", "2024-03-05T21:30:00"},
        {"2024-03-05T23:30:00+02:00", "2024-03-05T23:30:00"},
        {"2024-03-05T01:30-0500", "2024-03-05T01:30"},
        {"2024-03-05T01+03", "2024-03-05T01"},
        {"2024-03-05T21:30:00.250+01:00", "2024-03-05T21:30:00"},
        {"2024-02-29", "2024-02-29"},
        {"2000-02-29", "2000-02-29"},
        {"1900-02-29", nullptr},
        {"2023-02-29", nullptr},
        {"2024-04-31", nullptr},
        {"2024-13", nullptr},
        {"2024-00-10", nullptr},
        {"2024-03-00", nullptr},
        {"2024-03-05T24:00", nullptr},
        {"2024-03-05T12:60", nullptr},
        {"2024-03-05T12:30:60", nullptr},
        {"2024-03-05T12:", nullptr},
        {"2024-03-05T", nullptr},
        {"2024-03-05T21:30+15:00", nullptr},
        {"2024-03-05+02:00", nullptr},
        {"2024-3-5", nullptr},
        {"24", nullptr},
        {"20240", nullptr},
        {"05.03.2024", nullptr},
        {"2024/03/05", nullptr},
        {"Spring 2024", nullptr},
        {"2024 (remaster)", nullptr},
        {"", nullptr},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Date);
        const auto Got = Id3Timestamp(C.Date);
        if (C.Timestamp) {
            // This has to be fatal, since the next line dereferences the optional; it ends the
            // whole test, leaving later rows unchecked.
            ASSERT_TRUE(Got.has_value());
            EXPECT_EQ(*Got, C.Timestamp);
        } else {
            // The streamed value is evaluated only when the expectation fails, which is exactly
            // when Got holds something to dereference.
            EXPECT_FALSE(Got.has_value()) << *Got;
        }
    }
}

}  // namespace
