#pragma once
// Presses of the pointer's buttons anywhere on the X screen, on other clients' windows too (a tray host's
// panel): XInput 2's raw events, on an X connection of its own. Off X, or without XInput 2, none are seen.
// Main thread.

#include <QElapsedTimer>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace platform {

class PointerPresses {
public:
    static PointerPresses& shared();
    ~PointerPresses();

    // Whether a button is held now or was pressed within the last `ms`: the X server is asked, so that a press
    // it took counts before its event would have been read.
    bool pressedWithin(int ms);

private:
    PointerPresses();
    void readEvents();

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint8 opcode_ = 0;
    QElapsedTimer lastPress_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
