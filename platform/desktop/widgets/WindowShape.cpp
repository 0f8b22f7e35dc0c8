#include "platform/desktop/widgets/WindowShape.h"

#include "platform/desktop/widgets/WindowHints.h"

#include <QGuiApplication>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// The shape extension's request, as its protocol lays it out (the header is filled in by xcb).
struct ShapeRectanglesRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint8_t operation;
    std::uint8_t destinationKind;
    std::uint8_t ordering;
    std::uint8_t pad;
    std::uint32_t destinationWindow;
    std::int16_t xOffset;
    std::int16_t yOffset;
};
static_assert(sizeof(ShapeRectanglesRequest) == 16);

constexpr std::uint8_t kShapeRectangles = 1;
constexpr std::uint8_t kShapeMask = 2;
constexpr std::uint8_t kOperationSet = 0;
constexpr std::uint8_t kOperationUnion = 1;
constexpr std::uint8_t kOperationSubtract = 3;
constexpr std::uint8_t kBounding = 0;
constexpr std::uint8_t kInput = 2;
// A region's rectangles are sorted in bands, as the server keeps them: told so, it need not sort them again.
constexpr std::uint8_t kYXBanded = 3;
// The most one request carries: 32000 * 2 + 4 words, below the 65535-word limit of a request that is not big.
constexpr int kRectanglesInOneRequest = 32000;

xcb_extension_t shapeExtension = {"SHAPE", 0};

// The shape last sent to each X window, so that one too large for a request changes by what changed. A window
// made anew has another id and starts without one; the few kept are dropped together when there are more.
struct SentShape {
    xcb_connection_t* connection;
    std::uint32_t window;
    std::uint8_t kind;
    QRegion shape;
};
std::vector<SentShape> sentShapes;
constexpr std::size_t kSentShapesKept = 16;

SentShape* sentShape(xcb_connection_t* connection, std::uint32_t window, std::uint8_t kind)
{
    for (SentShape& sent : sentShapes)
        if (sent.connection == connection && sent.window == window && sent.kind == kind)
            return &sent;
    return nullptr;
}

void forgetShape(xcb_connection_t* connection, std::uint32_t window, std::uint8_t kind)
{
    std::erase_if(sentShapes, [&](const SentShape& sent) {
        return sent.connection == connection && sent.window == window && sent.kind == kind;
    });
}

void sendRectangles(xcb_connection_t* connection, std::uint32_t window, std::uint8_t kind, std::uint8_t operation,
                    const xcb_rectangle_t* rectangles, qsizetype count)
{
    static const xcb_protocol_request_t request = {4, &shapeExtension, kShapeRectangles, 1};
    ShapeRectanglesRequest out{};
    out.operation = operation;
    out.destinationKind = kind;
    out.ordering = kYXBanded;
    out.destinationWindow = window;
    iovec parts[6];
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    parts[4].iov_base = const_cast<xcb_rectangle_t*>(rectangles);
    parts[4].iov_len = size_t(count) * sizeof(xcb_rectangle_t);
    parts[5].iov_base = nullptr;
    parts[5].iov_len = 0;
    xcb_send_request(connection, 0, parts + 2, &request);
}

// `region` in requests of at most kRectanglesInOneRequest rectangles: `first` in the first, `rest` in the others.
void sendRegion(xcb_connection_t* connection, std::uint32_t window, std::uint8_t kind, std::uint8_t first,
                std::uint8_t rest, const QRegion& region)
{
    if (region.isEmpty())
        return;
    QVector<xcb_rectangle_t> rectangles;
    rectangles.reserve(region.rectCount());
    for (const QRect& r : region)
        rectangles.append({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height())});
    for (qsizetype start = 0; start < rectangles.size(); start += kRectanglesInOneRequest) {
        const qsizetype count = std::min<qsizetype>(kRectanglesInOneRequest, rectangles.size() - start);
        sendRectangles(connection, window, kind, start == 0 ? first : rest, rectangles.constData() + start, count);
    }
}

void removeShape(xcb_connection_t* connection, std::uint32_t window, std::uint8_t kind)
{
    // ShapeMask with no pixmap: the window's own rectangle again.
    struct {
        std::uint8_t majorOpcode, minorOpcode;
        std::uint16_t length;
        std::uint8_t operation, destinationKind;
        std::uint16_t pad;
        std::uint32_t destinationWindow;
        std::int16_t xOffset, yOffset;
        std::uint32_t pixmap;
    } out{};
    static_assert(sizeof(out) == 20);
    out.operation = kOperationSet;
    out.destinationKind = kind;
    out.destinationWindow = window;
    static const xcb_protocol_request_t request = {2, &shapeExtension, kShapeMask, 1};
    iovec parts[4];
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_send_request(connection, 0, parts + 2, &request);
}

// A Wayland client sends its input region a request per rectangle, all at once: the tens of thousands of a
// text's shape overrun the connection, which the client library then closes. Cells of this size, and runs of
// them this many cells apart joined, keep a display's region to a few hundred rectangles.
constexpr int kInputCell = 8;
constexpr int kInputGapCells = 2;

} // namespace

QRegion coarseRegion(const QRegion& region, int cell, int gapCells)
{
    const QRect bounds = region.boundingRect();
    if (bounds.isEmpty() || cell < 1)
        return region;
    const int columns = (bounds.right() - bounds.left()) / cell + 1;
    const int rows = (bounds.bottom() - bounds.top()) / cell + 1;
    std::vector<bool> taken(std::size_t(columns) * std::size_t(rows), false);
    for (const QRect& r : region) {
        for (int row = (r.top() - bounds.top()) / cell; row <= (r.bottom() - bounds.top()) / cell; ++row)
            for (int column = (r.left() - bounds.left()) / cell; column <= (r.right() - bounds.left()) / cell;
                 ++column)
                taken[std::size_t(row) * std::size_t(columns) + std::size_t(column)] = true;
    }
    QRegion out;
    for (int row = 0; row < rows; ++row) {
        int start = -1, end = -1;
        const auto flush = [&] {
            if (start >= 0)
                out += QRect(bounds.left() + start * cell, bounds.top() + row * cell, (end - start + 1) * cell, cell);
        };
        for (int column = 0; column < columns; ++column) {
            if (!taken[std::size_t(row) * std::size_t(columns) + std::size_t(column)])
                continue;
            if (start >= 0 && column - end - 1 <= gapCells) {
                end = column;
                continue;
            }
            flush();
            start = end = column;
        }
        flush();
    }
    return out;
}

void setWindowShape(QWidget* window, const QRegion& shape)
{
    if (!window)
        return;
    xcb_connection_t* connection = x11::applicationConnection();
    // Qt sends a region in one request: right for a few rectangles, and for other window systems.
    if (!connection || shape.rectCount() <= x11::kRectanglesPerRequest) {
        // Qt sets the shape anew: what was sent before is no base to change from.
        if (connection && window->testAttribute(Qt::WA_WState_Created))
            x11::forgetWindowShape(connection, x11::windowOf(window));
        if (shape.isEmpty())
            window->clearMask();
        else
            window->setMask(shape);
        return;
    }
    // Qt's own mask would come back over ours whenever it sends it again.
    window->clearMask();
    if (window->windowHandle() && window->testAttribute(Qt::WA_WState_Created))
        x11::setWindowShape(connection, x11::windowOf(window), shape);
}

void setWindowInputShape(QWidget* window, const QRegion& shape)
{
    if (!window || !window->windowHandle() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) {
        // The window's mask, not the widget's: that one would clip the painting too.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            const QRegion region = coarseRegion(shape, kInputCell, kInputGapCells);
            // A mask given before the surface was made is kept by the window but never sent; given again
            // alike, the window would not pass it on.
            if (window->windowHandle()->mask() == region)
                window->windowHandle()->setMask(QRegion());
            window->windowHandle()->setMask(region);
        }
        return;
    }
    x11::setWindowShape(connection, x11::windowOf(window), shape, x11::ShapeKind::Input);
}

namespace x11 {

bool setWindowShape(xcb_connection_t* connection, std::uint32_t window, const QRegion& shape, ShapeKind which)
{
    const std::uint8_t kind = which == ShapeKind::Input ? kInput : kBounding;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &shapeExtension);
    if (!extension || !extension->present)
        return false;
    if (shape.isEmpty()) {
        forgetShape(connection, window, kind);
        removeShape(connection, window, kind);
        xcb_flush(connection);
        return true;
    }
    // The server reworks the window's whole clip at every request that changes its shape, at a cost that grows
    // with its rectangles: a shape changes in as few requests as it can, and is never on the way smaller than
    // both the old shape and the new, which would uncover what lies below to be painted again. Set in one
    // request does that; one too large for a request gets what it gains, then loses what it lost.
    // Qt gives a window its whole input shape again with new flags, unseen here: only the shape drawn, which
    // alone uncovers anything, changes from the one sent before.
    SentShape* sent = kind == kBounding ? sentShape(connection, window, kind) : nullptr;
    if (!sent || shape.rectCount() <= kRectanglesInOneRequest) {
        sendRegion(connection, window, kind, kOperationSet, kOperationUnion, shape);
    } else {
        sendRegion(connection, window, kind, kOperationUnion, kOperationUnion, shape - sent->shape);
        sendRegion(connection, window, kind, kOperationSubtract, kOperationSubtract, sent->shape - shape);
    }
    if (sent) {
        sent->shape = shape;
    } else if (kind == kBounding) {
        if (sentShapes.size() >= kSentShapesKept)
            sentShapes.clear();
        sentShapes.push_back({connection, window, kind, shape});
    }
    xcb_flush(connection);
    return true;
}

void forgetWindowShape(xcb_connection_t* connection, std::uint32_t window)
{
    forgetShape(connection, window, kBounding);
}

} // namespace x11
} // namespace platform
