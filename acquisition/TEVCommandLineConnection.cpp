/*
 * Frames byte payloads as single text lines and decodes them back: sending escapes each backslash
 * as two backslashes and each line feed as backslash-n, then ends the line with one line feed.
 * Parsing splits received data at line feeds, decodes each complete line and passes its payload
 * on, stopping at a malformed line or once the connection is closed.
 */
#include "acquisition/TEVCommandLineConnection.h"

#include <cstring>

namespace {
constexpr char LineFeed = '\n';
constexpr char Backslash = '\\';
}

std::shared_ptr<TEVCommandLineConnection> TEVCommandLineConnection::create(
    std::shared_ptr<platform::InputStream> input, std::shared_ptr<platform::OutputStream> output)
{
    // Either stream missing gives no connection at all.
    if (!input || !output)
        return nullptr;
    return std::shared_ptr<TEVCommandLineConnection>(new TEVCommandLineConnection(std::move(input), std::move(output)));
}

void TEVCommandLineConnection::submitLine(const QByteArray& payload)
{
    if (auto line = transferDataForPayload(payload))
        sendCommand(*line);
}

std::optional<QByteArray> TEVCommandLineConnection::transferDataForPayload(const QByteArray& payload)
{
    // An empty payload yields no line, so nothing is sent.
    if (payload.isEmpty())
        return std::nullopt;
    qsizetype escaped = 0;
    for (char byte : payload)
        escaped += (byte == Backslash || byte == LineFeed);
    // One extra byte per escaped byte plus the closing line feed: "a\nb" (3 bytes, 1 escape)
    // becomes the 5 bytes a, backslash, n, b, line feed.
    QByteArray line(payload.size() + escaped + 1, Qt::Uninitialized);
    char* out = line.data();
    for (char byte : payload) {
        if (byte == Backslash) {
            *out++ = Backslash;
            *out++ = Backslash;
        } else if (byte == LineFeed) {
            *out++ = Backslash;
            *out++ = 'n';
        } else {
            *out++ = byte;
        }
    }
    *out = LineFeed;
    return line;
}

std::optional<QByteArray> TEVCommandLineConnection::payloadForTransferData(const QByteArray& line)
{
    // Without its closing line feed the line is malformed.
    if (line.isEmpty() || line.back() != LineFeed)
        return std::nullopt;
    const qsizetype end = line.size() - 1;
    const char* in = line.constData();
    // Sized for the undecoded length; each two-byte escape shrinks the payload, so it is cut down
    // to what was written afterwards.
    QByteArray payload(end, Qt::Uninitialized);
    char* out = payload.data();
    // A reply of many values is copied in runs between its escapes, not byte by byte.
    qsizetype i = 0;
    while (i < end) {
        const auto* escape = static_cast<const char*>(std::memchr(in + i, Backslash, size_t(end - i)));
        const qsizetype run = (escape ? escape - in : end) - i;
        std::memcpy(out, in + i, size_t(run));
        out += run;
        i += run;
        if (i == end)
            break;
        // A backslash just before the line feed sees '\0' and so is kept as is.
        const char next = i + 1 < end ? in[i + 1] : '\0';
        if (next == 'n') {
            *out++ = LineFeed;
            i += 2;
        } else if (next == Backslash) {
            *out++ = Backslash;
            i += 2;
        } else {
            *out++ = Backslash; // an unknown escape, or one at the end, passes unchanged; its second byte is read normally
            ++i;
        }
    }
    payload.truncate(out - payload.constData());
    return payload;
}

// Lines stop reaching the owner once one of them closed the connection: what follows a close is not
// handed on.
quint64 TEVCommandLineConnection::parseCommandData(const QByteArray& data)
{
    qsizetype start = 0;
    while (start < data.size() && isOpen()) {
        // A trailing partial line stays unconsumed; the returned offset tells the caller where it
        // starts.
        const qsizetype lineFeed = data.indexOf(LineFeed, start);
        if (lineFeed < 0)
            break;
        const QByteArray line = QByteArray::fromRawData(data.constData() + start, lineFeed + 1 - start);
        std::optional<QByteArray> payload = payloadForTransferData(line);
        if (!payload) {
            closeWithCode(InputCommandMalformed);
            // Reports only the bytes before the malformed line as consumed.
            return quint64(start);
        }
        start = lineFeed + 1;
        processParsedCommandData(*payload);
    }
    return quint64(start);
}
