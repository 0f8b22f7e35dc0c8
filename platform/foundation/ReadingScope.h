#pragma once
// While one is alive on a thread, the readings it keeps answer that thread's later reads: an update tick reads
// a source once, however many readers ask. Scopes may nest; the outermost one keeps the readings. Not to be
// moved to another thread. Each kind of reading is its own `Readings` type.

namespace platform {

template <typename Readings>
class ReadingScope {
public:
    ReadingScope() : outermost_(current_ == nullptr)
    {
        if (outermost_)
            current_ = this;
    }
    ~ReadingScope()
    {
        if (outermost_)
            current_ = nullptr;
    }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

    // The outermost scope's readings on this thread; null outside any scope.
    static Readings* current() { return current_ ? &current_->readings_ : nullptr; }

private:
    static inline thread_local ReadingScope* current_ = nullptr;
    bool outermost_;
    Readings readings_;
};

} // namespace platform
