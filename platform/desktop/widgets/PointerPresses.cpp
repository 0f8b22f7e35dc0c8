/*
 * Watches pointer button presses across the whole X screen over an XCB connection of its own, so
 * presses on other clients' windows are seen too. The constructor, run once for the shared
 * instance, opens the connection, checks for XInput 2.1 or newer and selects raw button presses on
 * the root window; a QSocketNotifier then calls readEvents, which restarts lastPress_ on each raw
 * press. pressedWithin combines a live query of held buttons with that timestamp. When any check
 * fails, connection_ stays null and pressedWithin always answers false.
 */
#include "platform/desktop/widgets/PointerPresses.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace platform {

PointerPresses& PointerPresses::shared()
{
    // A function-local static: built on first use and destroyed at program exit.
    static PointerPresses presses;
    return presses;
}

PointerPresses::PointerPresses()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    int screenNumber = 0;
    // A null display name uses the DISPLAY environment variable, and screenNumber receives its
    // default screen.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Advances to that screen; if the number is out of range, rem ends at 0 and the setup counts
    // as unusable.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    // Version 2.2 is asked for, and the server answers with the version it supports.
    xcb_input_xi_query_version_reply_t* version =
        extension && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr;
    // Raw events reach a client that selects them on the root window whatever grabs hold from 2.1 on.
    const bool usable = screens.rem && version && (version->major_version > 2 ||
                                                   (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!usable) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    opcode_ = extension->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection_, root_, 1, &select.head);
    // Flushed so the selection reaches the server before the socket is watched.
    xcb_flush(connection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    // Off before the application's event loop and the display go.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [this] { notifier_.reset(); });
}

PointerPresses::~PointerPresses()
{
    // The notifier goes before the disconnect, as it watches this connection's descriptor.
    notifier_.reset();
    if (connection_)
        xcb_disconnect(connection_);
}

void PointerPresses::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client; it is masked off so those are
        // classified too.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            // Among generic events, the XInput opcode taken in the constructor picks out this
            // extension's.
            if (generic->extension == opcode_ && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
                lastPress_.start();
        }
        std::free(event);
    }
    // A connection the server closed stays readable: nothing more to read on it.
    if (xcb_connection_has_error(connection_) && notifier_)
        notifier_->setEnabled(false);
}

bool PointerPresses::pressedWithin(int ms)
{
    if (!connection_ || xcb_connection_has_error(connection_))
        return false;
    // The reply comes after every event the server sent before it: those are read too.
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    // Only buttons 1 to 3 count as held.
    const bool held = pointer && (pointer->mask & (XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                                   XCB_KEY_BUT_MASK_BUTTON_3));
    std::free(pointer);
    readEvents();
    // A press counts while its timer has run for no more than ms: with ms 300, a press 200 ms ago
    // gives true.
    return held || (lastPress_.isValid() && !lastPress_.hasExpired(ms));
}

} // namespace platform
