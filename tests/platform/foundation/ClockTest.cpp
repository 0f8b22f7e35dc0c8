/*
 * Checks that monotonicNow and currentDate report a shared ManualClock while one is installed, and
 * fall back to the system clocks once the shared slot is set to nullptr. The previous shared
 * clock, returned by setShared, is restored at the end so later tests see it unchanged.
 */
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

// The shared clock's readers read whichever clock is shared, the system's without the lock.
TEST(Clock, TheReadersFollowTheSharedClockAndBackToTheSystems)
{
    using namespace std::chrono_literals;
    const auto steady = [] { return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::steady_clock::now().time_since_epoch()); };
    auto manual = std::make_shared<platform::ManualClock>(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    const auto before = platform::Clock::setShared(manual);
    manual->advanceSeconds(2.5);
    EXPECT_EQ(platform::monotonicNow(), manual->monotonic());
    // Advancing by 2.5 seconds moves the wall time from 03:04:05 to 03:04:07.500.
    EXPECT_EQ(platform::currentDate(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 7, 500), Qt::UTC));
    platform::Clock::setShared(nullptr);
    // The read is bracketed by two steady_clock samples, so it must lie between them.
    const auto low = steady();
    const auto read = platform::monotonicNow();
    EXPECT_LE(low, read);
    EXPECT_LE(read, steady());
    EXPECT_LE(std::abs(platform::currentDate().secsTo(QDateTime::currentDateTimeUtc())), 1);
    platform::Clock::setShared(before);
}
