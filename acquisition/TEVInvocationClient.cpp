/*
 * Runs the client side of a line-based remote call protocol. Each request registers a
 * TEVInvocationStatus under the current sequence number, sends a line tagged with that number
 * ("ping[n]" or "invoke[n]" plus a keyed archive) and waits in the run loop until a reply is
 * delivered, the wait times out or it is withdrawn. The connection is opened lazily by
 * ensureConnectivity and reports back through the connection callbacks at the end of the file,
 * which parse "+[n]", "-[n]" and "*[*]" lines and deliver results to the status of that number.
 * statusByRequestNumber_ is shared with those callbacks under statusLock_. A lost connection
 * withdraws every pending wait, records the first failure only and posts a notification.
 */
#include "acquisition/TEVInvocationClient.h"

#include "acquisition/TEVServiceInvocation.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "platform/net/NameResolver.h"
#include "platform/net/ServiceStreamPair.h"
#include "platform/net/TcpStreamPair.h"

#include <QHostAddress>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>

namespace values = platform::values;

// Notification names posted through the default center; ErrorKey carries the platform::Error in
// the user info of a connection failure.
const QString TEVInvocationClient::ResponseTimeoutNotification = QStringLiteral("TEVInvocationClientHasResponseTimeout");
const QString TEVInvocationClient::ConnectionFailureNotification = QStringLiteral("TEVInvocationClientHasConnectionFailure");
const QString TEVInvocationClient::SleepingServerNotification = QStringLiteral("TEVInvocationClientHasSleepingServer");
const QString TEVInvocationClient::ErrorKey = QStringLiteral("Error");

namespace {

// Shared by every client in the process and atomic so any thread may read or set it; the counter
// only names connections, starting at "0".
std::atomic<double> gResponseTimeout{3.0};
std::atomic<quint64> gConnectionCounter{0};

// Return class of the plain command replies (hello, ping), which arrive as text rather than as an
// archive.
const QString kStringClass = QStringLiteral("NSString");

// Room a call's line needs in the output buffer before it is sent in a batch: more than any invocation of the
// protocol takes (a selector, two arguments and the archive's frame).
constexpr qint64 kRoomForALine = 4096;

// The six ASCII white-space characters, tested directly so the result does not depend on a locale.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The sequence number of a reply header "[" n "]" (or "[*]" for a status line, answered as 0), white space
// allowed between the tokens. Only ASCII digits count: no sign, no escapes; a number beyond 64 bits is
// malformed.
std::optional<quint64> parseHeader(QByteArrayView header, bool status)
{
    qsizetype i = 0;
    const qsizetype n = header.size();
    auto skip = [&] {
        while (i < n && isWhiteSpace(header[i]))
            ++i;
    };
    skip();
    if (i == n || header[i] != '[')
        return std::nullopt;
    ++i;
    skip();
    quint64 number = 0;
    if (status) {
        if (i == n || header[i] != '*')
            return std::nullopt;
        ++i;
    } else {
        const qsizetype first = i;
        for (; i < n && header[i] >= '0' && header[i] <= '9'; ++i) {
            const quint64 digit = quint64(header[i] - '0');
            // Rejects before multiplying: number * 10 + digit must stay at or below 2^64 - 1. With
            // number 1844674407370955161, the digit 5 passes (the bound is also
            // 1844674407370955161) and gives exactly the maximum, while the digit 6 lowers the
            // bound to 1844674407370955160 and is refused.
            if (number > (std::numeric_limits<quint64>::max() - digit) / 10)
                return std::nullopt;
            number = number * 10 + digit;
        }
        if (i == first)
            return std::nullopt;
    }
    skip();
    // The closing bracket must be the last byte; the caller slices the view so that it ends at the
    // first ']' of the line.
    if (i == n || header[i] != ']' || i + 1 != n)
        return std::nullopt;
    return number;
}

// An error text from the peer, fit for one log line: no control or format characters, at most `limit`
// characters.
QString loggableText(const QByteArray& bytes, qsizetype limit)
{
    QString text;
    const QString raw = QString::fromUtf8(bytes);
    // Room for the limit plus the ellipsis, or less when the text is shorter.
    text.reserve(std::min(raw.size(), limit + 1));
    for (QChar c : raw) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        // The cut happens only when another kept character follows, so with limit 3 "abcd" becomes
        // "abc…" while "abc" stays whole. A high surrogate left at the end is dropped so that no
        // half pair is logged.
        if (text.size() == limit) {
            if (text.back().isHighSurrogate())
                text.chop(1);
            text.append(QChar(0x2026));
            break;
        }
        text.append(c);
    }
    return text;
}

} // namespace

TEVInvocationClient::TEVInvocationClient() = default;

// Closes the connection and withdraws every wait, so no caller keeps waiting on a client that is
// gone.
TEVInvocationClient::~TEVInvocationClient()
{
    shutdownImmediately();
}

std::shared_ptr<TEVInvocationClient> TEVInvocationClient::createWithNetService(const platform::NetService& service)
{
    return makeWithNetService<TEVInvocationClient>(service);
}

std::shared_ptr<TEVInvocationClient> TEVInvocationClient::createWithHostSpecifier(const QString& host, quint64 port)
{
    return makeWithHostSpecifier<TEVInvocationClient>(host, port);
}

double TEVInvocationClient::responseTimeout()
{
    return gResponseTimeout.load();
}

void TEVInvocationClient::setResponseTimeout(double seconds)
{
    // NaN, infinities, zero and negatives are logged and the previous timeout is kept.
    if (!std::isfinite(seconds) || seconds <= 0) {
        platform::log(QStringLiteral("TEVInvocationClient: response timeout must be above 0 seconds, not %1\n").arg(seconds));
        return;
    }
    gResponseTimeout.store(seconds);
}

QString TEVInvocationClient::nextConnectionName()
{
    // fetch_add returns the value before the increment, so the names are "0", "1", "2" and so on,
    // each used once per process.
    return QString::number(gConnectionCounter.fetch_add(1));
}

QList<quint64> TEVInvocationClient::pendingSequenceNumbers() const
{
    // A copy taken under the lock; QMap keys come out in ascending order.
    std::lock_guard lock(statusLock_);
    return statusByRequestNumber_.keys();
}

// --- Requests -------------------------------------------------------------------------------------------

bool TEVInvocationClient::checkConnectivityWithTimeout(double seconds)
{
    // A ping that posts no notification on time-out; only whether an answer arrived within the
    // given seconds matters.
    bool delivered = false;
    simpleRequest(QStringLiteral("ping"), seconds, false, &delivered);
    return delivered;
}

QString TEVInvocationClient::serverVersion()
{
    return simpleRequest(QStringLiteral("hello"), responseTimeout(), true, nullptr);
}

QString TEVInvocationClient::pingResponse()
{
    return simpleRequest(QStringLiteral("ping"), responseTimeout(), true, nullptr);
}

void TEVInvocationClient::disconnectFromServer()
{
    simpleRequest(QStringLiteral("bye"), responseTimeout(), false, nullptr);
}

QString TEVInvocationClient::simpleRequest(const QString& word, double timeout, bool postTimeout, bool* delivered)
{
    // Holding a strong reference lets the object outlive this call even if a notification observer
    // releases it.
    const auto keepAlive = weak_from_this().lock(); // an observer may drop us while we wait
    ensureConnectivity();
    const bool connected = connection_ != nullptr;
    auto status = std::make_shared<TEVInvocationStatus>(kStringClass, true);
    // Registered before sending: sendCommandString writes the current sequence number into the
    // line and only sendData advances it, so the registered number and the number in "word[n]" are
    // the same.
    const quint64 number = registerPendingRequestUsingStatus(status);
    // Sent even without a connection so that the sequence number still advances; sendData submits
    // nothing then.
    sendCommandString(word);
    if (!connected) {
        // Nothing went out (the name does not resolve): there is no answer to wait for.
        unregisterPendingRequestOfSequenceNumber(number);
        if (delivered)
            *delivered = false;
        if (postTimeout)
            post(ConnectionFailureNotification);
        return {};
    }
    platform::WaitResult how = platform::WaitResult::TimedOut;
    const std::optional<QVariant> value = waitForReply(status, timeout, &how);
    unregisterPendingRequestOfSequenceNumber(number);
    if (delivered)
        *delivered = value.has_value();
    // Only a time-out counts as no answer; a withdrawn wait comes from a close that has already
    // recorded its own failure, or from a shutdown.
    if (!value && how == platform::WaitResult::TimedOut)
        noteFailure(RemoteFailure::NoAnswer);
    if (!value) {
        if (postTimeout && how == platform::WaitResult::TimedOut)
            post(ResponseTimeoutNotification);
        return {};
    }
    // Any reply counts, an empty one too: it must not read as the null of a failure.
    const QString text = values::toString(*value).value_or(QString());
    return text.isNull() ? QStringLiteral("") : text;
}

std::optional<QVariant> TEVInvocationClient::waitForReply(const std::shared_ptr<TEVInvocationStatus>& status,
                                                          double timeout, platform::WaitResult* how)
{
    // Passes the timeout and a total deadline of TotalDeadlineInTimeouts timeouts; while it waits,
    // connectionDidReadBytes reports progress to every pending status.
    const bool delivered =
        status->waitInRunLoopUntilReturnValueDeliveredWithTimeout(timeout, timeout * TotalDeadlineInTimeouts);
    *how = status->lastWaitResult();
    if (!delivered)
        return std::nullopt;
    return status->returnValue();
}

QByteArray TEVInvocationClient::archiveOf(const std::shared_ptr<TEVServiceInvocation>& invocation)
{
    const auto encode = [&] { return platform::KeyedArchiver::archivedDataWithRootObject(values::fromObject(invocation)); };
    // Invocations with arguments are encoded anew each time; only argumentless ones are cached.
    if (!invocation->arguments().isEmpty())
        return encode();
    // The key joins selector, return class and one-way flag with the unit separator, for example
    // "hello\x1fNSString\x1f0", so neighbouring fields cannot run together into the same key.
    const QString key = invocation->selector() + QLatin1Char('\x1f') + invocation->returnValueClass() +
                        (invocation->isOneWay() ? QStringLiteral("\x1f1") : QStringLiteral("\x1f0"));
    const std::lock_guard lock(archivesLock_);
    if (const auto known = argumentlessArchives_.constFind(key); known != argumentlessArchives_.cend())
        return known.value();
    const QByteArray archive = encode();
    // An empty archive means encoding failed; it is not cached, so a later call tries again.
    if (!archive.isEmpty())
        argumentlessArchives_.insert(key, archive);
    return archive;
}

QVariant TEVInvocationClient::resultOfInvocation(const std::shared_ptr<TEVServiceInvocation>& invocation)
{
    const auto keepAlive = weak_from_this().lock();
    const auto sent = sendInvocation(invocation);
    // A null QVariant stands both for a failure and for a call whose reply carries no result.
    return sent ? awaitInvocation(*sent).value_or(QVariant()) : QVariant();
}

// Pipelines the calls and returns exactly one entry per invocation, in order. With five calls and
// inFlight 2, calls 1 and 2 go out, call 3 waits for reply 1, and so on. After the first failed
// send or wait, the remaining calls are not sent: their entries are nullopt and the pending
// registrations of calls already sent are removed without waiting.
QList<std::optional<QVariant>> TEVInvocationClient::resultsOfInvocations(
    const QList<std::shared_ptr<TEVServiceInvocation>>& invocations, int inFlight)
{
    const auto keepAlive = weak_from_this().lock();
    QList<std::optional<QVariant>> results;
    results.reserve(invocations.size());
    std::deque<SentInvocation> onTheWire;
    std::shared_ptr<TEVCommandLineConnection> connection;
    bool failed = false;
    const auto awaitOldest = [&] {
        // A copy is taken before pop_front, which destroys the front element.
        const SentInvocation oldest = onTheWire.front();
        onTheWire.pop_front();
        if (failed) {
            unregisterPendingRequestOfSequenceNumber(oldest.number);
            results.append(std::nullopt);
            return;
        }
        auto result = awaitInvocation(oldest);
        failed = !result;
        results.append(std::move(result));
    };
    for (const auto& invocation : invocations) {
        // The output buffer is written out only as the loop turns: a burst larger than it would close the
        // connection, so the next line waits for the replies ahead.
        while (!onTheWire.empty() && (qsizetype(onTheWire.size()) >= std::max(1, inFlight) || outputRoom() < kRoomForALine))
            awaitOldest();
        // A connection that went during the batch is not replaced by a new one for the rest of it.
        if (!failed && (!connection || connection_ == connection)) {
            // sendInvocation may open a connection when none exists; the first success fixes the
            // connection for the rest of the batch.
            if (auto sent = sendInvocation(invocation)) {
                connection = connection_;
                onTheWire.push_back(*sent);
                continue;
            }
        }
        failed = true;
        while (!onTheWire.empty())
            awaitOldest();
        results.append(std::nullopt);
    }
    while (!onTheWire.empty())
        awaitOldest();
    return results;
}

std::optional<TEVInvocationClient::SentInvocation> TEVInvocationClient::sendInvocation(
    const std::shared_ptr<TEVServiceInvocation>& invocation)
{
    if (!invocation)
        return std::nullopt;
    // Checked in order: a vended class, its response to the selector, the invocation's own
    // validation and a non-empty archive. Each failure before connecting returns without spending
    // a sequence number.
    if (!vendedObjectClass_) {
        platform::log(QStringLiteral("%1: class of vended object is undefined.").arg(className()));
        return std::nullopt;
    }
    if (!vendedObjectClass_->instancesRespondToSelector
        || !vendedObjectClass_->instancesRespondToSelector(invocation->selector())) {
        platform::log(QStringLiteral("%1: -[%2 %3] is not implemented!")
                          .arg(className(), vendedObjectClass_->name, invocation->selector()));
        return std::nullopt;
    }
    if (!invocation->validate())
        return std::nullopt;
    const QByteArray archive = archiveOf(invocation);
    if (archive.isEmpty()) {
        platform::log(QStringLiteral("%1: invocation '%2' could not be encoded with current parameters!")
                          .arg(className(), invocation->selector()));
        return std::nullopt;
    }

    ensureConnectivity();
    const bool connected = connection_ != nullptr;
    auto status = std::make_shared<TEVInvocationStatus>(invocation->returnValueClass(), false);
    const quint64 number = registerPendingRequestUsingStatus(status);
    QByteArray line;
    line.reserve(archive.size() + 32);
    // For example "invoke[7]" followed by the archive bytes; sendData then advances the sequence
    // number to 8.
    line.append("invoke[").append(QByteArray::number(number)).append(']').append(archive);
    sendData(line);
    if (!connected) {
        unregisterPendingRequestOfSequenceNumber(number);
        post(ConnectionFailureNotification);
        return std::nullopt;
    }
    // withResult is false for an empty return class, so awaitInvocation then returns a null
    // QVariant even if a value arrived.
    return SentInvocation{number, std::move(status), !invocation->returnValueClass().isEmpty()};
}

std::optional<QVariant> TEVInvocationClient::awaitInvocation(const SentInvocation& sent)
{
    platform::WaitResult how = platform::WaitResult::TimedOut;
    const std::optional<QVariant> value = waitForReply(sent.status, responseTimeout(), &how);
    unregisterPendingRequestOfSequenceNumber(sent.number);
    // The wait has ended either way, so the registration is removed before the outcome is
    // examined.
    if (value)
        return sent.withResult ? *value : QVariant();
    // A withdrawn wait means the connection went (already posted as a failure) or we were shut down.
    if (how == platform::WaitResult::TimedOut) {
        noteFailure(RemoteFailure::NoAnswer);
        post(ResponseTimeoutNotification);
    }
    return std::nullopt;
}

qint64 TEVInvocationClient::outputRoom() const
{
    // With no connection there is no room, so a batch stops sending and waits for the replies it
    // has already sent.
    if (!connection_)
        return 0;
    const quint64 capacity = connection_->outputBufferCapacity();
    return qint64(capacity) - qint64(connection_->outputBuffer().size());
}

void TEVInvocationClient::sendPing()
{
    const auto keepAlive = weak_from_this().lock(); // sending may post a failure whose observer drops us
    // At most one ping is outstanding; a new one is sent only after the previous reply or time-out
    // clears outstandingPing_.
    if (outstandingPing_ != 0)
        return;
    ensureConnectivity();
    auto status = std::make_shared<TEVInvocationStatus>(kStringClass, true);
    const quint64 number = registerPendingRequestUsingStatus(status);
    outstandingPing_ = number;
    sendCommandString(QStringLiteral("ping"));
    // Sending may close the connection at once; shutdownImmediately then runs withdrawAll, which
    // resets outstandingPing_, and this check catches that.
    if (outstandingPing_ != number)
        return; // the connection went while sending
    const auto loop = platform::RunLoop::current();
    if (!loop)
        return;
    std::weak_ptr<TEVInvocationClient> weak = weak_from_this();
    // The timer first fires after one timeout. connectionDidReadBytes pushes it to now plus one
    // timeout on each read, but never past this deadline.
    pingDeadline_ = platform::monotonicNow() + platform::durationFromSeconds(responseTimeout() * TotalDeadlineInTimeouts);
    // Holds only a weak reference, so a pending timer does not keep the client alive; the number
    // check ignores a timer left over from an earlier ping.
    pingTimer_ = loop->performAfter(platform::durationFromSeconds(responseTimeout()), [weak, number] {
        const auto self = weak.lock();
        if (!self || self->outstandingPing_ != number)
            return;
        self->outstandingPing_ = 0;
        self->unregisterPendingRequestOfSequenceNumber(number);
        self->noteFailure(RemoteFailure::NoAnswer);
        self->post(ResponseTimeoutNotification);
    });
}

// --- Lower layer ----------------------------------------------------------------------------------------

std::optional<platform::StreamPair> TEVInvocationClient::streamPair()
{
    // Sources in order: an injected stream-pair factory, then a net service, then the host text,
    // tried first as a literal address and then through the resolver's addresses.
    if (streamPairSource_)
        return streamPairSource_();
    if (netService_)
        return platform::ServiceStreamPair::forService(*netService_);
    QHostAddress address;
    if (!address.setAddress(netServiceHost_)) {
        const auto entry = platform::NameResolver::shared()->hostByName(netServiceHost_);
        if (entry) {
            for (const QString& text : entry->addresses) {
                if (address.setAddress(text))
                    break;
            }
        }
        // Neither a literal address nor any resolved address parsed: HostNotFound is recorded and
        // nothing connects.
        if (address.isNull()) {
            platform::log(QStringLiteral("%1: host %2 does not resolve\n").arg(className(), netServiceHost_));
            noteFailure(RemoteFailure::HostNotFound);
            return std::nullopt;
        }
    }
    return platform::TcpStreamPair::connectToHost(address, quint16(netServicePort_));
}

void TEVInvocationClient::ensureConnectivity()
{
    if (connection_)
        return;
    const std::optional<platform::StreamPair> pair = streamPair();
    if (!pair)
        return;
    auto connection = TEVCommandLineConnection::create(pair->input, pair->output);
    if (!connection)
        return;
    // Zero keeps the connection's own default buffer capacity.
    if (inputBufferSize_ != 0)
        connection->setInputBufferCapacity(inputBufferSize_);
    if (outputBufferSize_ != 0)
        connection->setOutputBufferCapacity(outputBufferSize_);
    connection->setDelegate(weak_from_this());
    connection->setName(nextConnectionName());
    // Rate limiting of error lines starts over for each new connection.
    errorLinesLogged_ = 0;
    errorLinesUnlogged_ = 0;
    // Stored before open() so that callbacks raised while opening pass the identity check against
    // connection_.
    connection_ = connection;
    connection->open();
}

quint64 TEVInvocationClient::registerPendingRequestUsingStatus(const std::shared_ptr<TEVInvocationStatus>& status)
{
    if (!status)
        return 0;
    std::lock_guard lock(statusLock_);
    // Takes the current sequence number without advancing it; the send that follows advances it.
    statusByRequestNumber_.insert(sequenceNumber_, status);
    return sequenceNumber_;
}

void TEVInvocationClient::sendCommandString(const QString& command)
{
    if (command.isEmpty())
        return;
    // Produces, for example, "ping[12]" from the current sequence number.
    sendData(QStringLiteral("%1[%2]").arg(command).arg(sequenceNumber_).toUtf8());
}

void TEVInvocationClient::sendData(const QByteArray& data)
{
    // The number is spent before the line goes: a close while sending may already run our callbacks.
    ++sequenceNumber_;
    // The local copy keeps the connection alive during submitLine even if a callback clears
    // connection_ meanwhile.
    if (const auto connection = connection_)
        connection->submitLine(data);
}

void TEVInvocationClient::unregisterPendingRequestOfSequenceNumber(quint64 number)
{
    std::lock_guard lock(statusLock_);
    statusByRequestNumber_.remove(number);
}

std::shared_ptr<TEVInvocationStatus> TEVInvocationClient::statusOf(quint64 number) const
{
    std::lock_guard lock(statusLock_);
    return statusByRequestNumber_.value(number);
}

void TEVInvocationClient::deliverResult(const QVariant& result, quint64 number)
{
    // A nil result is a result (an archived null object): it completes the call at once.
    if (const auto status = statusOf(number))
        status->deliverReturnValue(result);
}

// Treats the request as timed out: its registration is dropped, NoAnswer is recorded and a
// time-out is posted.
QVariant TEVInvocationClient::returnNilHandlingTimeoutOfRequestWithSequenceNumber(quint64 number)
{
    unregisterPendingRequestOfSequenceNumber(number);
    noteFailure(RemoteFailure::NoAnswer);
    post(ResponseTimeoutNotification);
    return {};
}

void TEVInvocationClient::shutdownImmediately()
{
    // Exchanged first so callbacks from the old connection fail the identity check. The delegate
    // is cleared before close so closing calls nothing back, and a second call finds no
    // connection.
    if (const auto connection = std::exchange(connection_, nullptr)) {
        connection->setDelegate({});
        connection->close();
    }
    // Reports how many error lines were suppressed before the count is lost with the connection.
    logUnloggedErrorLines();
    withdrawAll();
}

void TEVInvocationClient::withdrawAll()
{
    QMap<quint64, std::shared_ptr<TEVInvocationStatus>> pending;
    {
        std::lock_guard lock(statusLock_);
        // Swapped out under the lock and withdrawn outside it, so code woken by withdraw can take
        // statusLock_ again, as unregisterPendingRequestOfSequenceNumber does.
        pending.swap(statusByRequestNumber_);
    }
    outstandingPing_ = 0;
    pingTimer_.invalidate();
    for (const auto& status : std::as_const(pending))
        status->withdraw();
}

void TEVInvocationClient::noteFailure(RemoteFailure failure)
{
    // Only the first failure is kept; later ones leave it as it is.
    if (failure_ == RemoteFailure::None)
        failure_ = failure;
}

void TEVInvocationClient::post(const QString& name, const QVariantMap& userInfo)
{
    // An observer may release the client during the post; the local reference keeps it alive until
    // the post returns.
    const auto keepAlive = weak_from_this().lock(); // observers may drop the client
    platform::NotificationCenter::defaultCenter().post(name, notificationObject(), userInfo);
}

// --- From the connection --------------------------------------------------------------------------------

void TEVInvocationClient::connectionWillCloseWithError(TEVRemoteCommandConnection& connection,
                                                       const std::optional<platform::Error>& error)
{
    // Closes of connections already let go are ignored.
    if (&connection != connection_.get())
        return;
    const auto keepAlive = weak_from_this().lock();
    // Detach first: waits end at once, and an observer that asks again gets a fresh connection.
    shutdownImmediately();
    // ECONNREFUSED in the POSIX domain counts as refused; any other error, or none, counts as
    // closed. Because noteFailure keeps the first failure, an earlier failure still wins.
    noteFailure(error && error->domain == QLatin1String("NSPOSIXErrorDomain") && error->code == ECONNREFUSED
                    ? RemoteFailure::ConnectionRefused
                    : RemoteFailure::ConnectionClosed);
    QVariantMap userInfo;
    if (error)
        userInfo.insert(ErrorKey, QVariant::fromValue(*error));
    post(ConnectionFailureNotification, userInfo);
}

void TEVInvocationClient::connectionDidReadBytes(TEVRemoteCommandConnection& connection, quint64)
{
    if (&connection != connection_.get())
        return;
    QList<std::shared_ptr<TEVInvocationStatus>> pending;
    {
        std::lock_guard lock(statusLock_);
        pending = statusByRequestNumber_.values();
    }
    for (const auto& status : std::as_const(pending))
        status->reportProgress();
    // Incoming bytes show the peer is alive, so the ping's time-out is pushed back, never past
    // pingDeadline_.
    if (outstandingPing_ != 0 && pingTimer_.isValid())
        pingTimer_.setFireDate(std::min(pingDeadline_, platform::monotonicNow() + platform::durationFromSeconds(responseTimeout())));
}

void TEVInvocationClient::connectionLogWithFormat(TEVRemoteCommandConnection& connection, const QString& line)
{
    if (&connection == connection_.get() && !line.isEmpty())
        platform::log(QStringLiteral("%1: %2\n").arg(className(), line));
}

void TEVInvocationClient::closeMalformed(TEVRemoteCommandConnection& connection)
{
    // Closing with an error runs connectionWillCloseWithError, which withdraws the waits and posts
    // a connection failure.
    connection.closeWithError(TEVRemoteCommandConnection::errorWithCode(TEVRemoteCommandConnection::InputCommandMalformed));
}

bool TEVInvocationClient::connectionProcessParsedCommandData(TEVRemoteCommandConnection& connection,
                                                             const QByteArray& line)
{
    // Returns true on every path, including malformed lines, which are handled by closing the
    // connection.
    if (&connection != connection_.get())
        return true; // a line of a connection we let go of
    // Too short to hold a kind and a header; ignored.
    if (line.size() < 3)
        return true;
    const auto keepAlive = weak_from_this().lock();
    const char kind = line[0];
    const qsizetype end = line.indexOf(']');
    if (end < 0) {
        closeMalformed(connection);
        return true;
    }
    // "+[12]abc" gives kind '+', end 4, header "[12]", number 12 and payload "abc"; "*[*]alive" is
    // parsed as a status header and answers 0. A '+' or '-' line with "[*]" fails, because only
    // '*' lines are parsed with the status form.
    const std::optional<quint64> number = parseHeader(QByteArrayView(line).sliced(1, end), kind == '*');
    if (!number || (kind != '*' && kind != '+' && kind != '-')) {
        closeMalformed(connection);
        return true;
    }
    // Read in place: nothing below keeps the payload's bytes beyond this line (a reply's archive is copied
    // out as it is decoded).
    const QByteArray payload = QByteArray::fromRawData(line.constData() + end + 1, line.size() - end - 1);
    switch (kind) {
    case '*':
        handleStatusLine(connection, payload);
        break;
    case '-':
        logErrorLine(payload);
        break;
    default:
        handleResultLine(connection, *number, payload);
        break;
    }
    return true;
}

// A peer may send error lines as fast as it can write them: the log gets a few per minute.
void TEVInvocationClient::logErrorLine(const QByteArray& payload)
{
    const platform::Clock::Duration now = platform::monotonicNow();
    // A window starts with the first line logged after a quiet spell or once a minute has passed
    // since the previous start.
    if (errorLinesLogged_ == 0 || now - errorWindowStart_ >= std::chrono::minutes(1)) {
        errorWindowStart_ = now;
        errorLinesLogged_ = 0;
    }
    if (errorLinesLogged_ >= MaxLoggedErrorLinesPerMinute) {
        ++errorLinesUnlogged_;
        return;
    }
    ++errorLinesLogged_;
    // Suppressed lines are reported before the next line that is logged, so the log shows the gap
    // in its place.
    logUnloggedErrorLines();
    platform::log(QStringLiteral("%1: %2\n").arg(className(), loggableText(payload, MaxLoggedErrorTextLength)));
}

void TEVInvocationClient::logUnloggedErrorLines()
{
    if (errorLinesUnlogged_ == 0)
        return;
    platform::log(QStringLiteral("%1: %2 more error lines of the server were not logged\n").arg(className()).arg(errorLinesUnlogged_));
    errorLinesUnlogged_ = 0;
}

void TEVInvocationClient::handleStatusLine(TEVRemoteCommandConnection& connection, const QByteArray& payload)
{
    // Any payload other than "zzz" or "alive" closes the connection as malformed.
    if (payload == "zzz") {
        // Posted on a later turn: an observer may make a request, whose wait must not run inside this parse.
        const auto loop = platform::RunLoop::current();
        if (!loop)
            return;
        std::weak_ptr<TEVInvocationClient> weak = weak_from_this();
        std::weak_ptr<TEVCommandLineConnection> from = connection_;
        loop->perform([weak, from] {
            const auto self = weak.lock();
            // Posted only while the connection that sent "zzz" is still the current one.
            if (self && self->connection_ && self->connection_ == from.lock())
                self->post(SleepingServerNotification);
        });
        return;
    }
    if (payload != "alive") {
        closeMalformed(connection);
        return;
    }
    // Answered on a later turn, never nested inside this line; a flood of "alive" lines makes one ping.
    if (outstandingPing_ != 0 || pingScheduled_)
        return;
    const auto loop = platform::RunLoop::current();
    if (!loop)
        return;
    // Set before scheduling so that further "alive" lines before the next turn schedule no second
    // ping.
    pingScheduled_ = true;
    std::weak_ptr<TEVInvocationClient> weak = weak_from_this();
    std::weak_ptr<TEVCommandLineConnection> from = connection_;
    loop->perform([weak, from] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->pingScheduled_ = false;
        // Only while the connection that asked is still ours: a ping must not open a new one.
        if (self->connection_ && self->connection_ == from.lock())
            self->sendPing();
    });
}

void TEVInvocationClient::handleResultLine(TEVRemoteCommandConnection& connection, quint64 number,
                                           const QByteArray& payload)
{
    const auto status = statusOf(number);
    // Invocation replies are keyed archives; other registered replies (ping, hello) are taken as
    // UTF-8 text.
    if (status && status->isServiceInvocation()) {
        platform::UnarchiveOptions options;
        options.allowedClasses = allowedReplyClasses_;
        const QString& expected = status->returnValueClass();
        // The expected class is allowed only when one is named and it is not the generic NSObject.
        if (!expected.isEmpty() && expected != QLatin1String("NSObject"))
            options.allowedClasses.append(expected);
        const auto unarchiver = platform::KeyedUnarchiver::create(payload, options);
        QVariant value;
        if (unarchiver)
            value = unarchiver->decodeObjectForKey(QStringLiteral("root"));
        // A payload that does not decode is treated as a protocol error and closes the connection,
        // ending every wait at once.
        if (!unarchiver || unarchiver->hasFailed()) {
            closeMalformed(connection);
            return;
        }
        // An archived NSNull becomes a null QVariant, so a nil reply completes the call the same
        // way as a nil object.
        if (const auto object = values::toObject(value); object && object->className() == QLatin1String("NSNull"))
            value = QVariant();
        // Waiting on would only run into the time-out: the peer has answered, wrongly.
        if (!status->deliverReturnValue(value)) {
            closeMalformed(connection);
            return;
        }
    } else if (status) {
        deliverResult(values::fromString(QString::fromUtf8(payload)), number);
    }
    // A ping's registration is removed here because sendPing does not wait on it; zero never
    // matches, since zero means no ping is outstanding.
    if (number != 0 && number == outstandingPing_) {
        outstandingPing_ = 0;
        pingTimer_.invalidate();
        unregisterPendingRequestOfSequenceNumber(number);
    }
}
