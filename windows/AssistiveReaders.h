#pragma once
// AssistiveReaders: whether an assistive tool reads the windows over the accessibility bridge, and a call to each
// view that lets values wait out of sight as one starts. The bridge reads a view's texts straight, asking no one:
// while it reads, nothing may wait, and what waited from before must come in. Main thread.

#include <QObject>

#include <functional>

class AssistiveReaders final {
    class Observer;

public:
    // Whether a tool reads now.
    static bool reading();

    // Calls `started` as a tool starts to read, after the bridge's own start, for as long as it lives.
    class Watch final {
    public:
        explicit Watch(std::function<void()> started);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class AssistiveReaders::Observer;
        std::function<void()> started_;
        QObject later_; // the context of the queued call
    };
};
