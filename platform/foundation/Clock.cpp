/*
 * Keeps one process-wide shared Clock behind a mutex, the system clock until setShared replaces
 * it. currentDate and monotonicNow skip that mutex and the virtual call while an atomic flag says
 * the shared clock is a SystemClock. setShared is the only writer of both the clock and the flag.
 * ManualClock stores a wall-time base and the monotonic reading taken at that base, so its wall
 * time follows its monotonic time. Listeners run after each of its changes, outside every lock.
 */
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {
namespace {

// Function-local statics are built on first use, so the mutex and the default clock exist
// whichever unit's code reaches them first.
std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<Clock>& sharedClock()
{
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

QDateTime systemNow()
{
    return QDateTime::currentDateTimeUtc();
}

Clock::Duration systemMonotonic()
{
    // steady_clock's epoch is unspecified: only differences between two readings carry meaning.
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

// Whether the shared clock is the system's: then it is read without the lock, as most readings are (every
// emulated key of every tick reads it).
std::atomic<bool>& systemClockShared()
{
    static std::atomic<bool> system{true};
    return system;
}

} // namespace

int Clock::addListener(std::function<void()> listener)
{
    std::lock_guard lock(listenersMutex_);
    // Ids count up and are never handed out twice, so removing an id that was already removed, or
    // never issued, erases nothing.
    const int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Clock::removeListener(int id)
{
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void Clock::notifyListeners()
{
    // The listeners are copied under the lock and called outside it. A listener that adds or
    // removes listeners therefore does not run while this lock is held, and a removal made during
    // the calls takes effect from the next notification.
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& entry : listeners_)
            copy.push_back(entry.second);
    }
    for (const auto& listener : copy)
        listener();
}

std::shared_ptr<Clock> Clock::shared()
{
    std::lock_guard lock(sharedMutex());
    return sharedClock();
}

std::shared_ptr<Clock> Clock::setShared(std::shared_ptr<Clock> clock)
{
    // A null clock restores the system clock, so the shared clock is never null.
    if (!clock)
        clock = std::make_shared<SystemClock>();
    std::lock_guard lock(sharedMutex());
    // After the swap `clock` holds the previous shared clock, which is returned so the caller can
    // put it back.
    std::swap(sharedClock(), clock);
    // dynamic_cast also accepts a subclass of SystemClock, which currentDate and monotonicNow then
    // bypass and read as the plain system clock.
    systemClockShared().store(dynamic_cast<SystemClock*>(sharedClock().get()) != nullptr);
    return clock;
}

QDateTime currentDate()
{
    if (systemClockShared().load())
        return systemNow();
    return Clock::shared()->now();
}

Clock::Duration monotonicNow()
{
    if (systemClockShared().load())
        return systemMonotonic();
    return Clock::shared()->monotonic();
}

Clock::Duration durationFromSeconds(double seconds)
{
    // The negated test also catches NaN, so zero, negative and NaN seconds all give a zero
    // duration.
    if (!(seconds > 0))
        return Clock::Duration::zero();
    const double nanoseconds = seconds * 1e9;
    // Values too large for the duration saturate, as +infinity does: 1.5 gives 1500000000
    // nanoseconds, 1e300 gives Duration::max().
    if (nanoseconds >= double(Clock::Duration::max().count()))
        return Clock::Duration::max();
    return Clock::Duration(std::llround(nanoseconds));
}

QDateTime SystemClock::now() const
{
    return systemNow();
}

Clock::Duration SystemClock::monotonic() const
{
    return systemMonotonic();
}

ManualClock::ManualClock(QDateTime start)
    : wallBase_(start.toUTC())
{
}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    // Wall time is the base plus the monotonic time since the last setNow, truncated to
    // milliseconds. With a base of 12:00:00 and 2.5 s advanced since then, the result is
    // 12:00:02.500.
    return wallBase_.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_ - monotonicAtBase_).count());
}

Clock::Duration ManualClock::monotonic() const
{
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::advance(Duration by)
{
    {
        std::lock_guard lock(mutex_);
        monotonic_ += by;
    }
    // Listeners are notified after the lock is released, so one may read now() or monotonic()
    // without waiting on mutex_.
    notifyListeners();
}

void ManualClock::advanceSeconds(double seconds)
{
    // The seconds are rounded to the nearest nanosecond.
    advance(Duration(std::llround(seconds * 1e9)));
}

void ManualClock::setNow(const QDateTime& wall)
{
    {
        std::lock_guard lock(mutex_);
        wallBase_ = wall.toUTC();
        // Rebasing keeps the monotonic reading unchanged: later advances move the wall time on
        // from `wall`.
        monotonicAtBase_ = monotonic_;
    }
    notifyListeners();
}

} // namespace platform
