/*
 * Gives the main thread a monitoring client that drives a capture thread, which samples a local
 * acquisition centre or talks to a remote computer, and mirrors what that thread reads. Every
 * request goes through ask, which queues an invocation on the capture thread and settles it from
 * whichever comes first: the answer posted back to the main run loop, or a deadline timer that
 * keeps re-arming while the call's own deadline moves. call blocks on such a request but only for
 * local connections; tell sends one and drops its answer. The capture thread reports through the
 * captureThread... methods, and its ticks leave copies in a raw-value hand-over that takeRawValues
 * moves into the value table and cached facts, so remote queries are answered from that copy. The
 * flags failed_, timedOut_ and asleep_ are shared by all paths: once timedOut_ is set ask refuses
 * every call and the cached getters report a dead client.
 */
#include "acquisition/TEVMonitoringClient.h"

#include "acquisition/AcquisitionSelectors.h"
#include "acquisition/TEVInvocationClient.h"
#include "acquisition/TEVServiceInvocation.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace values = platform::values;
namespace sel = acquisitionselectors;
using Op = AcquisitionOperation;

namespace {

constexpr auto kClassName = "TEVMonitoringClient";

// Return class names sent with each invocation; kVoid, a null string, marks an invocation that
// returns nothing.
const QString kNumber = QStringLiteral("NSNumber");
const QString kString = QStringLiteral("NSString");
const QString kData = QStringLiteral("NSData");
const QString kArray = QStringLiteral("NSArray");
const QString kDictionary = QStringLiteral("NSDictionary");
const QString kVoid;

QString selectorOf(Op operation)
{
    // The acquisition selectors come as 8-bit text and are turned into QString for the invocation
    // API.
    return QString::fromLatin1(sel::selectorOf(operation));
}

} // namespace

// --- Unboxing ----------------------------------------------------------------------------------------

bool TEVMonitoringClient::Unbox::boolean(const std::optional<QVariant>& v)
{
    // The scalar unboxers map both an absent answer and a value of the wrong kind to the type's
    // empty value (false, 0, empty string or data), so a failed call reads the same as a zero
    // answer.
    return v ? values::toBool(*v).value_or(false) : false;
}
double TEVMonitoringClient::Unbox::real(const std::optional<QVariant>& v)
{
    return v ? values::toReal(*v).value_or(0) : 0;
}
qint64 TEVMonitoringClient::Unbox::signedInteger(const std::optional<QVariant>& v)
{
    return v ? values::toSigned(*v).value_or(0) : 0;
}
quint64 TEVMonitoringClient::Unbox::unsignedInteger(const std::optional<QVariant>& v)
{
    return v ? values::toUnsigned(*v).value_or(0) : 0;
}
QString TEVMonitoringClient::Unbox::string(const std::optional<QVariant>& v)
{
    return v ? values::toString(*v).value_or(QString()) : QString();
}
QByteArray TEVMonitoringClient::Unbox::data(const std::optional<QVariant>& v)
{
    return v ? values::toData(*v).value_or(QByteArray()) : QByteArray();
}
std::optional<QVariantList> TEVMonitoringClient::Unbox::array(const std::optional<QVariant>& v)
{
    // Unlike the scalar unboxers, arrays and dictionaries keep the absence visible as nullopt, so
    // callers can tell an empty answer from none.
    return v ? values::toArray(*v) : std::nullopt;
}
std::optional<QVariantMap> TEVMonitoringClient::Unbox::dictionary(const std::optional<QVariant>& v)
{
    return v ? values::toDictionary(*v) : std::nullopt;
}

// --- Creation and life ----------------------------------------------------------------------------------

std::shared_ptr<TEVMonitoringClient> TEVMonitoringClient::create(const std::shared_ptr<MonitorConnectionInfo>& connectionInfo,
                                                                 Timeouts timeouts)
{
    // Without connection facts there is nothing to connect to, so no client is made.
    if (!connectionInfo)
        return nullptr;
    // Owned by a shared_ptr before anything else runs, so weak_from_this in the later callbacks
    // and timers finds the client.
    std::shared_ptr<TEVMonitoringClient> client(new TEVMonitoringClient(connectionInfo, timeouts));
    // The thread holds the client only weakly: dropping the last outside reference still destroys
    // the client, and its destructor stops the thread.
    client->captureThread_ = TEVCaptureThread::create(std::weak_ptr<TEVCaptureThreadClient>(client));
    // If no thread can be made the client is still returned, but with no thread and no hand-over
    // run fails and every query falls back to empty answers.
    if (client->captureThread_) {
        client->rawValueHandOver_ = client->captureThread_->rawValueHandOver();
        client->captureThread_->run();
    }
    return client;
}

TEVMonitoringClient::TEVMonitoringClient(std::shared_ptr<MonitorConnectionInfo> connectionInfo, Timeouts timeouts)
    : connectionInfo_(std::move(connectionInfo))
    , timeouts_(timeouts)
{
}

TEVMonitoringClient::~TEVMonitoringClient()
{
    // Cancels a pending configuration delay so its block cannot fire for a client being destroyed.
    configurationTimer_.invalidate();
    // A client dropped without shutdown must not leave its thread sampling for the rest of the process.
    if (captureThread_)
        captureThread_->stop();
}

QString TEVMonitoringClient::clientIdentifierFromSerialNumber(const QString& serialNumber)
{
    // Escapes '.' as \D and '\' as \\, so the identifier holds no dots: A.B\C becomes A\DB\\C. A
    // null serial gives a null result, while an empty one gives an empty but non-null string
    // because the result starts from a literal.
    if (serialNumber.isNull())
        return {};
    QString result(QLatin1String(""));
    result.reserve(serialNumber.size());
    for (const QChar c : serialNumber) {
        if (c == QLatin1Char('.'))
            result += QLatin1String("\\D");
        else if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else
            result += c;
    }
    return result;
}

// Undoes clientIdentifierFromSerialNumber, so A\DB\\C gives back A.B\C. A backslash followed by
// anything other than D or another backslash makes the whole identifier invalid and a null string
// is returned.
QString TEVMonitoringClient::serialNumberFromClientIdentifier(const QString& clientIdentifier)
{
    if (clientIdentifier.isNull())
        return {};
    QString result(QLatin1String(""));
    result.reserve(clientIdentifier.size());
    for (qsizetype i = 0; i < clientIdentifier.size(); ++i) {
        const QChar c = clientIdentifier[i];
        if (c != QLatin1Char('\\')) {
            result += c;
            continue;
        }
        // A backslash that ends the text has no escape letter and is rejected the same way.
        if (++i >= clientIdentifier.size())
            return {};
        if (clientIdentifier[i] == QLatin1Char('D'))
            result += QLatin1Char('.');
        else if (clientIdentifier[i] == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        else
            return {};
    }
    return result;
}

bool TEVMonitoringClient::run()
{
    if (failed_)
        return false; // there is no centre to capture from
    // The first reading of a remote computer is a round trip: its values come with a later hand-over.
    if (isRemoteConnection()) {
        if (!captureThread_ || timedOut_)
            return false;
        tell(TEVCaptureThread::startCapturingSelector);
    } else if (!call(TEVCaptureThread::startCapturingSelector, kVoid)) {
        return false;
    }
    // Set only once the start was sent (remote) or answered (local). The stall check in
    // hasDetectedConfigurationChange runs only while capturing_ is set, and lastCopyTaken_ is
    // reset so the time before starting is not counted as a stalled thread.
    capturing_ = true;
    lastCopyTaken_ = platform::monotonicNow();
    return true;
}

void TEVMonitoringClient::pauseCapturing()
{
    // A remote computer's thread pauses at its next turn: the ticks it hands over till then are its last.
    if (isRemoteConnection()) {
        if (captureThread_ && !timedOut_) {
            tell(TEVCaptureThread::pauseCapturingSelector);
            capturing_ = false;
        }
        return;
    }
    // capturing_ stays set if the local pause yields nothing, so the stall check keeps watching
    // that thread.
    if (call(TEVCaptureThread::pauseCapturingSelector, kVoid))
        capturing_ = false;
}

void TEVMonitoringClient::shutdown()
{
    configurationTimer_.invalidate();
    if (!captureThread_)
        return;
    // A thread that waits for a silent remote computer is cancelled out of its wait and stops capturing as
    // it ends: the quit never waits for the computer.
    if (!isRemoteConnection())
        call(TEVCaptureThread::stopCapturingSelector, kVoid);
    // The thread is stopped whether or not the local stop request was answered; resetting it makes
    // every later query see a client without a thread.
    if (captureThread_) {
        captureThread_->stop();
        captureThread_.reset();
    }
}

RemoteFailure TEVMonitoringClient::remoteFailure() const
{
    if (connectionInfo_->isLocal())
        return RemoteFailure::None;
    // A failure recorded by the hand-over, such as the NoAnswer set by giveUpOnTimeout, wins; a
    // client that failed or timed out without a recorded reason is reported as NoAnswer.
    const RemoteFailure failure = rawValueHandOver_ ? rawValueHandOver_->failure() : RemoteFailure::None;
    if (failure == RemoteFailure::None && (failed_ || timedOut_))
        return RemoteFailure::NoAnswer;
    return failure;
}

void TEVMonitoringClient::handleConnectionProblem()
{
    // Stops the thread but keeps captureThread_ set; it is timedOut_, set before this by
    // giveUpOnTimeout, that marks the client dead for the getters.
    if (captureThread_)
        captureThread_->stop();
}

QString TEVMonitoringClient::description() const
{
    // The thread address prints as 0 once the thread has been released.
    return QStringLiteral("%1: identification '%2' connection: %3 capture thread: 0x%4\n")
        .arg(QLatin1String(kClassName), clientIdentification_, connectionInfo_->description(),
             QString::number(quintptr(captureThread_.get()), 16));
}

void TEVMonitoringClient::post(const QString& notification)
{
    // An observer may drop the last reference to the client while it is told.
    const auto keepAlive = weak_from_this().lock();
    platform::NotificationCenter::defaultCenter().post(notification, notificationIdentity());
}

// --- Reports of the capture thread --------------------------------------------------------------------

void TEVMonitoringClient::registerThreadedServer(const std::shared_ptr<TEVThreadedServer>& server)
{
    // Without a main run loop the delay cannot be scheduled and configuration never starts.
    const auto main = platform::RunLoop::main();
    if (!server || !main)
        return;
    // A second registration restarts the delay instead of configuring twice; the block holds the
    // client weakly, so a client destroyed in the meantime is never configured.
    configurationTimer_.invalidate();
    configurationTimer_ = main->performAfter(platform::durationFromSeconds(timeouts_.configurationDelay),
                                             [weak = weak_from_this()] {
                                                 if (const auto client = weak.lock())
                                                     client->initiateAcquisitionConfiguration();
                                             });
}

void TEVMonitoringClient::deregisterThreadedServer(const std::shared_ptr<TEVThreadedServer>& server)
{
    if (!server)
        return;
    configurationTimer_.invalidate();
    // With the thread gone, run, ask and the cached getters all treat the client as dead, and
    // later readiness reports are ignored.
    captureThread_.reset();
    post(lostConnectionNotification);
}

QString TEVMonitoringClient::withoutSerialNumberText() const
{
    // A local connection never has a failure, so it always gets the last text.
    switch (remoteFailure()) {
    case RemoteFailure::NotMonitoring:
        return connectionInfo_->description() + QStringLiteral(": it describes no computer, so it is no monitoring service");
    case RemoteFailure::NoSerialNumber:
        return connectionInfo_->description() + QStringLiteral(": the computer sent no serial number");
    default:
        return connectionInfo_->description() + QStringLiteral(": the computer could not tell its serial number");
    }
}

void TEVMonitoringClient::captureThreadHasBecomeReady(const TEVCaptureReadyFacts& facts)
{
    // Reports can still arrive after the client gave up or lost its thread; ignoring them keeps a
    // dead client from being announced as ready.
    if (failed_ || timedOut_ || !captureThread_) {
        platform::log(kClassName, QStringLiteral("readiness reported after the connection failed is ignored"));
        return;
    }
    if (asleep_) {
        platform::log(kClassName, QStringLiteral("readiness reported after the computer went to sleep is ignored"));
        return;
    }
    // An empty serial number or incomplete facts fail the client for good: failed_ makes run and
    // the configuration refuse from then on.
    if (facts.serialNumber.isEmpty() || !facts.complete) {
        platform::log(kClassName, facts.serialNumber.isEmpty() ? withoutSerialNumberText()
                                                               : QStringLiteral("capture thread reported readiness but not the computer's facts"));
        failed_ = true;
        post(failedNotification);
        return;
    }
    // Everything is stored before isReadyNotification goes out, so observers find the facts
    // through the getters without a call.
    facts_ = Facts{facts.serialNumber, facts.name, facts.modelCode, facts.remote, facts.versionCode, facts.hostName,
                   facts.machineInfo};
    sensorIdentifiers_ = facts.sensorIdentifiers;
    clientIdentification_ = clientIdentifierFromSerialNumber(facts.serialNumber);
    post(isReadyNotification);
}

void TEVMonitoringClient::captureThreadHasBecomeReadyUsingSerialNumber(const QString& serialNumber)
{
    if (failed_ || timedOut_ || !captureThread_) {
        platform::log(kClassName, QStringLiteral("readiness reported after the connection failed is ignored"));
        return;
    }
    if (asleep_) {
        platform::log(kClassName, QStringLiteral("readiness reported after the computer went to sleep is ignored"));
        return;
    }
    if (serialNumber.isEmpty()) {
        // Without a serial number there is no identification to name the computer by.
        platform::log(kClassName, withoutSerialNumberText());
        failed_ = true;
        post(failedNotification);
        return;
    }
    // Asked before anyone hears of readiness, so that no observer waits for them on the capture thread.
    const auto name = call(TEVCaptureThread::machineNameSelector, kString);
    const auto modelCode = call(TEVCaptureThread::machineModelCodeSelector, kString);
    const auto remote = call(selectorOf(Op::IsRemote), kNumber);
    // These are synchronous calls, and call answers nothing on a remote connection, so only a
    // local computer gets past this check; a time-out on any of the three fails here too.
    if (!name || !modelCode || !remote) {
        platform::log(kClassName, QStringLiteral("capture thread reported readiness but not the computer's facts"));
        failed_ = true;
        post(failedNotification);
        return;
    }
    // Version code, host name and machine info stay unknown here, so versionCode, hostName and
    // machineInfo go on asking the centre.
    facts_ = Facts{serialNumber, Unbox::string(name), Unbox::string(modelCode), Unbox::boolean(remote), std::nullopt, QString(), nullptr};
    clientIdentification_ = clientIdentifierFromSerialNumber(serialNumber);
    post(isReadyNotification);
}

void TEVMonitoringClient::captureThreadHasLostConnectionToAcqusitionCenter(const std::shared_ptr<TEVCaptureThread>&)
{
    failed_ = true;
    post(failedNotification);
}

void TEVMonitoringClient::captureThreadDidDetectSleepMode(const std::shared_ptr<TEVCaptureThread>&)
{
    // Readiness reports that come after this are ignored while asleep_ stays set.
    asleep_ = true;
    post(enteredSleepModeNotification);
}

void TEVMonitoringClient::captureThreadDidHandOverRawValues()
{
    takeRawValues();
}

void TEVMonitoringClient::takeRawValues(bool onTick)
{
    if (!rawValueHandOver_)
        return;
    // onTick pulls the tick copy that hasDetectedConfigurationChange reads; every other caller
    // takes. lastCopyTaken_ advances only when a copy actually arrived, which is exactly what the
    // stall check measures.
    if (auto copy = onTick ? rawValueHandOver_->pull() : rawValueHandOver_->take()) {
        lastCopyTaken_ = platform::monotonicNow();
        // Identifiers are passed unmoved so ValueTable::take can see whether the list is the one
        // it already holds.
        valueTable_.take(copy->identifiers, std::move(copy->values));
        knownMachineLimits_ = std::move(copy->knownMachineLimits);
        configurationChanges_ = copy->configurationChanges;
        batteries_ = std::move(copy->batteries);
        displays_ = std::move(copy->displays);
        drives_ = std::move(copy->drives);
        // Sensor facts, system management and the icon are taken from the copy only for a remote
        // computer; locally the getters ask the centre instead.
        if (isRemoteConnection()) {
            // Counts each move from no sensor facts to some, so hasDetectedConfigurationChange
            // reports a change once a remote computer's sensors become known.
            if (sensorFacts_.isEmpty() && !copy->sensors.isEmpty())
                ++sensorFactsArrivals_;
            sensorIdentifiers_ = std::move(copy->sensorIdentifiers);
            sensorFacts_ = std::move(copy->sensors);
            systemManagement_ = std::move(copy->systemManagement);
            presentationIcon_ = std::move(copy->presentationIcon);
        }
    }
}

bool TEVMonitoringClient::watch(TEVCaptureThread::Watch watch)
{
    if (!captureThread_ || timedOut_ || !rawValueHandOver_)
        return false;
    // Interest is registered with the hand-over before the copy is taken; a false result sends the
    // caller to a direct call.
    rawValueHandOver_->watch(watch);
    takeRawValues();
    switch (watch) {
    case TEVCaptureThread::WatchBatteries: return batteries_.has_value();
    case TEVCaptureThread::WatchDisplays: return displays_.has_value();
    case TEVCaptureThread::WatchDrives: return drives_.has_value();
    }
    return false;
}

// --- Call path ----------------------------------------------------------------------------------------

void TEVMonitoringClient::initiateAcquisitionConfiguration()
{
    // Runs from the configuration delay's timer; a thread already gone or a failed client is not
    // configured.
    if (!captureThread_ || failed_)
        return;
    if (connectionInfo_->isLocal()) {
        // Locally the centre is created synchronously, and any answer other than true fails the
        // client.
        const auto created = call(TEVCaptureThread::createLocalAcquisitionCenterSelector, kNumber,
                                  {values::fromString(connectionInfo_->applicationName())});
        if (!Unbox::boolean(created))
            connectionHasFailed();
        return;
    }
    // A remote computer may take its time to connect (or trickle its greeting): the thread connects on its
    // own, bounded by its own time-outs, and the main thread only hears how it went.
    const double deadline = connectionDeadline();
    const bool sent = ask(TEVCaptureThread::connectToRemoteAcquisitionCenterSelector, kNumber,
                          {values::fromObject(connectionInfo_)},
                          [weak = weak_from_this()](const std::optional<QVariant>& connected) {
                              const auto client = weak.lock();
                              // A missed deadline also arrives here as nothing, which reads as
                              // false and fails the client; failed_ is checked so a client already
                              // failed is not announced again.
                              if (client && !Unbox::boolean(connected) && !client->failed_)
                                  client->connectionHasFailed();
                          },
                          Late::AnswerNothing, deadline) != nullptr;
    // An ask refused at once (no thread, an earlier time-out, an invalid invocation or a stopping
    // thread) fails the client at once.
    if (!sent)
        connectionHasFailed();
}

// For example, a remote response timeout of 5 s with TotalDeadlineInTimeouts at 3 and callWait at
// 10 s gives 5 × 2 × 3 + 10 = 40 s; without a thread only callWait is left.
double TEVMonitoringClient::connectionDeadline() const
{
    // The thread's own waits (the connectivity check, then the greeting within its total deadline) end the
    // attempt before this; it only guards against a thread that never answers.
    const double own = captureThread_ ? captureThread_->remoteResponseTimeout() * 2 * TEVInvocationClient::TotalDeadlineInTimeouts
                                      : 0.0;
    return own + timeouts_.callWait;
}

void TEVMonitoringClient::connectionHasFailed()
{
    failed_ = true;
    post(failedNotification);
}

// Shared by the completion block, the queued answer and the deadline; whichever comes first decides. The
// deadline's timer holds it weakly: the block, which is called once whatever happens, keeps it alive.
struct TEVMonitoringClient::Asked {
    // The capture thread's record of the invocation, read for its outcome, answer and current
    // deadline.
    std::shared_ptr<const TEVThreadedServer::CallState> call;
    bool settled = false; // main thread: answered or given up
    // Called at most once: settle swaps it out before calling it.
    Answer answer;
    // Main-thread timer for the next deadline check, invalidated when the request settles.
    platform::Timer deadline;
    // Re-arms the timer or gives up; it receives the Asked as a parameter, so it holds no
    // reference to its own owner.
    std::function<void(const std::shared_ptr<Asked>&)> expire;
};

std::optional<QVariant> TEVMonitoringClient::call(const QString& selector, const QString& returnClass,
                                                  const QVariantList& arguments)
{
    using Outcome = TEVThreadedServer::CallState::Outcome;
    // A remote computer may fall silent at any time: the main thread never waits for it.
    if (isRemoteConnection())
        return std::nullopt;
    // Late::GiveUp: a deadline that passes gives up on the whole computer, not just this call.
    const auto asked = ask(selector, returnClass, arguments, {}, Late::GiveUp, timeouts_.callWait);
    if (!asked)
        return std::nullopt;
    // Blocks the calling thread until the capture thread answers, ends the call, or the call's
    // deadline passes.
    const Outcome outcome = asked->call->wait();
    // Settled here: neither the queued answer nor the deadline's timer acts on it again.
    asked->settled = true;
    asked->deadline.invalidate();
    // A call the thread ended without performing failed at once: no time-out to report.
    if (outcome == Outcome::TimedOut)
        giveUpOnTimeout();
    if (outcome != Outcome::Answered)
        return std::nullopt;
    // Every tick before the answer has handed its values over: what is read next is as new as the answer.
    takeRawValues();
    return asked->call->result();
}

// Fire and forget: no answer block, and Late::AnswerNothing lets a missed deadline pass without
// giving up on the computer; a refused ask is dropped silently.
void TEVMonitoringClient::tell(const QString& selector, const QVariantList& arguments)
{
    ask(selector, kVoid, arguments, {}, Late::AnswerNothing, timeouts_.callWait);
}

void TEVMonitoringClient::giveUpOnTimeout()
{
    // Every call still waiting runs into its deadline after the first: the computer is given up on once.
    if (timedOut_)
        return;
    platform::log(kClassName, QStringLiteral("Timeout while waiting for server response!"));
    timedOut_ = true;
    // Told before the thread is stopped: what the stop makes of its connection is no reason of the computer's.
    if (rawValueHandOver_)
        rawValueHandOver_->setFailure(RemoteFailure::NoAnswer);
    // From now on timedOut_ makes ask refuse every call, so no later request queues behind a
    // silent computer.
    handleConnectionProblem();
}

std::shared_ptr<TEVMonitoringClient::Asked> TEVMonitoringClient::ask(const QString& selector, const QString& returnClass,
                                                                     const QVariantList& arguments, Answer answer,
                                                                     Late late, double deadline)
{
    const auto main = platform::RunLoop::main();
    // Refused calls yield nullptr: no thread, a client already given up on, or no main run loop to
    // carry answers and timers.
    if (!captureThread_ || timedOut_ || !main)
        return nullptr;
    auto invocation = TEVServiceInvocation::invocation(selector, returnClass);
    for (const QVariant& argument : arguments)
        invocation->addArgument(argument);
    // The server drops an invalid invocation silently; waiting for it would only run into the deadline.
    if (!invocation->validate())
        return nullptr;
    const auto pending = std::make_shared<Asked>();
    pending->answer = std::move(answer);
    const std::weak_ptr<TEVMonitoringClient> weak = weak_from_this();
    // settled is set first and the answer is swapped out before it runs, so it runs at most once;
    // it is skipped when the client is gone, which means an answer block may never run at all.
    const auto settle = [](Asked& pending, const std::shared_ptr<TEVMonitoringClient>& client,
                           const std::optional<QVariant>& result) {
        pending.settled = true;
        pending.deadline.invalidate();
        const Answer answer = std::exchange(pending.answer, {});
        if (client && answer)
            answer(result);
    };
    // A thread that is stopping performs nothing more: such a call is answered with nothing at once.
    pending->call = captureThread_->invoke(
        invocation,
        [main, weak, pending, settle](const std::optional<QVariant>& result) {
            // The capture thread's completion only posts to the main run loop; settled and the
            // answer are handled there alone.
            main->perform([weak, pending, settle, result] {
                // call or the deadline got there first.
                if (pending->settled)
                    return;
                const auto client = weak.lock();
                // Values are taken before the answer so the caller reads data at least as new as
                // the answer.
                if (client)
                    client->takeRawValues();
                settle(*pending, client, result);
            });
        },
        platform::durationFromSeconds(deadline));
    if (!pending->call)
        return nullptr;
    // Looks at the call when its deadline as it stood comes: one still queued, or started since, has a
    // later one, and the timer waits again.
    pending->expire = [main, weak, settle, late](const std::shared_ptr<Asked>& p) {
        // An answer already on its way to this thread is taken when it arrives.
        if (p->settled || p->call->isAnswered())
            return;
        // For example, with a 10 s deadline the first check finds about 10 s left and waits; if
        // the call started 4 s late and its deadline moved to 14 s, the timer finds 4 s left and
        // waits again, and only at 14 s is the call given up.
        const auto left = p->call->deadline() - platform::monotonicNow();
        if (left > platform::Clock::Duration::zero()) {
            p->deadline = main->performAfter(left, [held = std::weak_ptr<Asked>(p)] {
                if (const auto p = held.lock())
                    p->expire(p);
            });
            return;
        }
        const auto client = weak.lock();
        // Only GiveUp calls give up on the computer; an AnswerNothing call just settles with
        // nothing.
        if (client && late == Late::GiveUp)
            client->giveUpOnTimeout();
        settle(*p, client, std::nullopt);
    };
    // The first check runs now and arms the timer for whatever time is left.
    pending->expire(pending);
    return pending;
}

// --- Facade -------------------------------------------------------------------------------------------

void TEVMonitoringClient::setMainUpdateInterval(double seconds)
{
    // Only finite values at or above the thread's minimum are remembered, for the remote getters
    // and the stall check; the thread is sent the value as given either way.
    if (seconds >= TEVCaptureThread::minimumMainUpdateInterval && std::isfinite(seconds))
        captureInterval_ = seconds;
    if (isRemoteConnection()) {
        tell(TEVCaptureThread::setMainUpdateIntervalSelector, {values::fromReal(seconds)});
        return;
    }
    call(TEVCaptureThread::setMainUpdateIntervalSelector, kVoid, {values::fromReal(seconds)});
}

double TEVMonitoringClient::mainUpdateInterval()
{
    // A remote computer's thread ticks at the interval it was given.
    if (isRemoteConnection())
        return captureThread_ && !timedOut_ ? captureInterval_ : 0.0;
    // Locally the interval is asked of the thread, and 0 comes back if the call yields nothing.
    return Unbox::real(call(TEVCaptureThread::mainUpdateIntervalSelector, kNumber));
}

QByteArray TEVMonitoringClient::rawShortTermHistoryDataWithIdentifier(const QString& identifier, const QDateTime& date)
{
    // A remote connection gets empty data here because call answers nothing for it;
    // requestRawShortTermHistoryData is the path that reaches a remote computer.
    return Unbox::data(call(TEVCaptureThread::rawShortTermHistoryDataSelector, kData, {values::fromString(identifier), values::fromDate(date)}));
}

QByteArray TEVMonitoringClient::rawLongTermHistoryDataWithIdentifier(const QString& identifier, const QDateTime& date)
{
    // A remote computer keeps its long-term histories to itself.
    if (isRemoteConnection())
        return {};
    return Unbox::data(call(TEVCaptureThread::rawLongTermHistoryDataSelector, kData, {values::fromString(identifier), values::fromDate(date)}));
}

QList<QByteArray> TEVMonitoringClient::rawHistoryDataWithIdentifiers(const QStringList& identifiers, const QDateTime& date,
                                                                     bool longTerm)
{
    // One empty entry per identifier from the start, so every return has exactly the length of the
    // request.
    QList<QByteArray> histories(identifiers.size());
    // A remote computer's histories are asked for one by one and never waited for.
    if (identifiers.isEmpty() || isRemoteConnection())
        return histories;
    QVariantList asked;
    asked.reserve(identifiers.size());
    for (const QString& identifier : identifiers)
        asked.append(values::fromString(identifier));
    const auto answer = Unbox::array(call(longTerm ? TEVCaptureThread::rawLongTermHistoriesSelector
                                                   : TEVCaptureThread::rawShortTermHistoriesSelector,
                                          kArray, {values::fromArray(asked), values::fromDate(date)}));
    // An answer with a different count is dropped as a whole rather than matched by position;
    // entries that are not data stay empty.
    if (!answer || answer->size() != histories.size())
        return histories;
    for (qsizetype i = 0; i < histories.size(); ++i)
        histories[i] = values::toData(answer->at(i)).value_or(QByteArray());
    return histories;
}

void TEVMonitoringClient::requestRawShortTermHistoryData(const QStringList& identifiers, const QDateTime& date,
                                                         const std::function<void(const QList<QByteArray>&)>& answer)
{
    if (!isRemoteConnection()) {
        // Locally the answer runs before this method returns.
        answer(rawHistoryDataWithIdentifiers(identifiers, date, false));
        return;
    }
    const qsizetype count = identifiers.size();
    QVariantList listed;
    listed.reserve(count);
    for (const QString& identifier : identifiers)
        listed.append(values::fromString(identifier));
    const auto asked = ask(TEVCaptureThread::rawShortTermHistoriesSelector, kArray,
                           {values::fromArray(listed), values::fromDate(date)},
                           [answer, count](const std::optional<QVariant>& result) {
                               // Each answer has count entries; a missing or mismatched array,
                               // including the nothing that a missed deadline brings, gives all
                               // empty entries.
                               QList<QByteArray> histories(count);
                               const auto array = Unbox::array(result);
                               if (array && array->size() == count)
                                   for (qsizetype i = 0; i < count; ++i)
                                       histories[i] = values::toData(array->at(i)).value_or(QByteArray());
                               answer(histories);
                           },
                           Late::AnswerNothing, timeouts_.callWait);
    // A refused ask answers at once with empty entries; once asked, the answer runs only if the
    // client still exists when it settles.
    if (!asked)
        answer(QList<QByteArray>(count));
}

double TEVMonitoringClient::shortTermHistoryTimeDeltaWithIdentifier(const QString& identifier)
{
    // A remote computer's short-term step is the interval its thread was given: no call waits for it.
    if (isRemoteConnection())
        return captureThread_ && !timedOut_ ? captureInterval_ : 0.0;
    return Unbox::real(call(TEVCaptureThread::shortTermHistoryTimeDeltaSelector, kNumber, {values::fromString(identifier)}));
}

double TEVMonitoringClient::longTermHistoryTimeDeltaWithIdentifier(const QString& identifier)
{
    if (isRemoteConnection())
        return captureThread_ && !timedOut_ ? 1.0 : 0.0;
    return Unbox::real(call(TEVCaptureThread::longTermHistoryTimeDeltaSelector, kNumber, {values::fromString(identifier)}));
}

qint64 TEVMonitoringClient::cachedRawValueWithIdentifier(const QString& identifier)
{
    // A dead client's gauges show no value rather than a reading of 0.
    if (!captureThread_ || timedOut_)
        return -1;
    // A null identifier or one not in the current table reads as 0.
    if (identifier.isNull())
        return 0;
    const auto slot = valueTable_.slotOf.constFind(identifier);
    // The slot found for the identifier indexes the values list handed over alongside it.
    return slot == valueTable_.slotOf.cend() ? 0 : valueTable_.values.at(*slot);
}

qint64 TEVMonitoringClient::cachedRawValueWithHandle(RawValueHandle& handle, const QString& identifier)
{
    if (!captureThread_ || timedOut_)
        return -1;
    if (identifier.isNull())
        return 0;
    // The handle caches a slot for one generation of the table: a handle stamped with generation 7
    // is reused while the table stays at 7, and looked up again, with -1 for an unknown
    // identifier, once new sensors move the table to 8.
    if (handle.generation != valueTable_.generation)
        handle = {valueTable_.generation, valueTable_.slotOf.value(identifier, -1)};
    return handle.slot < 0 ? 0 : valueTable_.values.at(handle.slot);
}

quint64 TEVMonitoringClient::ValueTable::newGeneration()
{
    // One counter shared by every table, so no two tables get the same generation from it and a
    // handle carried to another client's table is looked up again.
    static std::atomic<quint64> last{0};
    return ++last;
}

void TEVMonitoringClient::ValueTable::take(const QStringList& slotIdentifiers, QList<qint64> slotValues)
{
    // Values always replace the old ones; the slot map is kept only if the identifiers are
    // unchanged.
    values = std::move(slotValues);
    // The capture thread hands the same list over while its sensors stay the same.
    if (slotIdentifiers.isSharedWith(identifiers))
        return;
    // Equal contents in a different list: the incoming list is adopted so the next hand-over hits
    // the shared-storage shortcut, and the generation stays so existing handles remain valid.
    if (slotIdentifiers == identifiers) {
        identifiers = slotIdentifiers;
        return;
    }
    // A changed sensor set invalidates every handle through a new generation before the map is
    // rebuilt; an identifier listed twice maps to its last slot.
    generation = newGeneration();
    identifiers = slotIdentifiers;
    slotOf.clear();
    slotOf.reserve(identifiers.size());
    for (qsizetype slot = 0; slot < identifiers.size(); ++slot)
        slotOf.insert(identifiers.at(slot), slot);
}

void TEVMonitoringClient::clearShortTermHistories()
{
    if (isRemoteConnection()) {
        tell(TEVCaptureThread::clearShortTermHistoriesSelector);
        return;
    }
    call(TEVCaptureThread::clearShortTermHistoriesSelector, kVoid);
}

// Asked on every tick of the main thread, so answered from the tick copy: a capture thread held up by a
// silent computer must not hold the tick.
bool TEVMonitoringClient::hasDetectedConfigurationChange()
{
    if (!captureThread_ || timedOut_)
        return false;
    takeRawValues(true);
    // A thread stuck where nothing runs its loop (a local sensor read that hangs) hands nothing over: one
    // call finds out, and its time-out fails the client. A thread that waits for a remote computer
    // answers it at once from inside that wait.
    const auto now = platform::monotonicNow();
    // With a 2 s capture interval, more than 6 s without a copy sends one ping; lastCopyTaken_ is
    // reset so the next ping waits another three intervals.
    if (capturing_ && now - lastCopyTaken_ > platform::durationFromSeconds(3 * captureInterval_)) {
        lastCopyTaken_ = now;
        // The remote ping is not waited for: if its deadline passes, giveUpOnTimeout ends the
        // client on a later turn of the run loop.
        if (isRemoteConnection())
            ask(TEVThreadedServer::pingSelector, kString, {}, {}, Late::GiveUp, timeouts_.callWait);
        else
            call(TEVThreadedServer::pingSelector, kString);
        // The local ping may just have timed out and given up on the computer.
        if (!captureThread_ || timedOut_)
            return false;
    }
    // Both counters are summed, so a remote computer's first sensor facts count as a change; any
    // difference from the acknowledged sum, not only a larger one, means a change is pending.
    return configurationChanges_ + sensorFactsArrivals_ != acknowledgedConfigurationChanges_;
}

void TEVMonitoringClient::acknowledgeConfigurationChange()
{
    // The same sum is recorded, so the check stays false until either counter moves again.
    acknowledgedConfigurationChanges_ = configurationChanges_ + sensorFactsArrivals_;
}

bool TEVMonitoringClient::isRemote()
{
    if (facts_)
        return facts_->remote;
    // Before readiness a remote computer has told nothing, and the main thread does not wait for it.
    if (isRemoteConnection())
        return false;
    return Unbox::boolean(call(selectorOf(Op::IsRemote), kNumber));
}

quint64 TEVMonitoringClient::versionCode()
{
    // Only the full readiness facts carry a version code; the serial-number path leaves it unset,
    // so a local client asks the centre.
    if (facts_ && facts_->versionCode)
        return *facts_->versionCode;
    if (isRemoteConnection())
        return 0;
    return Unbox::unsignedInteger(call(selectorOf(Op::VersionCode), kNumber));
}

QString TEVMonitoringClient::hostName()
{
    // A remote host name comes only from the readiness facts; locally it is always asked for, even
    // when facts exist.
    if (isRemoteConnection())
        return facts_ ? facts_->hostName : QString();
    return Unbox::string(call(selectorOf(Op::HostName), kString));
}

// Local-only operations decide by the descriptor: asking the centre first would cost a second hand-over
// and, for a remote computer, a round trip over a connection that may be failing.
bool TEVMonitoringClient::isLowAccessRatePolicyRecommended()
{
    if (!connectionInfo_->isLocal())
        return false;
    return Unbox::boolean(call(selectorOf(Op::IsLowAccessRatePolicyRecommended), kNumber));
}

void TEVMonitoringClient::setSMCAccessPolicy(qint64 policy)
{
    if (connectionInfo_->isLocal())
        call(selectorOf(Op::SetSMCAccessPolicy), kVoid, {values::fromSigned(policy)});
}

void TEVMonitoringClient::setSMARTUpdateInterval(double interval, quint64 saverInterval)
{
    if (connectionInfo_->isLocal())
        call(selectorOf(Op::SetSMARTUpdateIntervalSaverInterval), kVoid,
             {values::fromReal(interval), values::fromUnsigned(saverInterval)});
}

void TEVMonitoringClient::setLongTermHistoryUpdateInterval(double seconds)
{
    if (connectionInfo_->isLocal())
        call(selectorOf(Op::SetLongTermHistoryUpdateInterval), kVoid, {values::fromReal(seconds)});
}

void TEVMonitoringClient::setHistoryAutosaveTimeInterval(quint64 minutes)
{
    if (connectionInfo_->isLocal())
        call(selectorOf(Op::SetHistoryAutosaveTimeInterval), kVoid, {values::fromUnsigned(minutes)});
}

bool TEVMonitoringClient::saveLongTermHistoryBuffers()
{
    if (!connectionInfo_->isLocal())
        return false;
    return Unbox::boolean(call(selectorOf(Op::SaveLongTermHistoryBuffers), kNumber));
}

quint64 TEVMonitoringClient::numberOfAvailableSensors()
{
    // Counts the identifiers from the latest hand-over, which availableSensorIdentifiers takes
    // first.
    if (isRemoteConnection())
        return quint64(availableSensorIdentifiers().size());
    return Unbox::unsignedInteger(call(selectorOf(Op::NumberOfAvailableSensors), kNumber));
}

void TEVMonitoringClient::disableLocalAccess(bool disable, const QString& identifier)
{
    if (isRemoteConnection()) {
        // The remote change is sent without waiting; locally it is waited for.
        tell(selectorOf(Op::DisableLocalAccessToSensorWithIdentifier), {values::fromBool(disable), values::fromString(identifier)});
        return;
    }
    call(selectorOf(Op::DisableLocalAccessToSensorWithIdentifier), kVoid,
         {values::fromBool(disable), values::fromString(identifier)});
}

QStringList TEVMonitoringClient::availableSensorIdentifiers()
{
    if (isRemoteConnection()) {
        if (!captureThread_ || timedOut_)
            return {};
        takeRawValues();
        return sensorIdentifiers_;
    }
    QStringList identifiers;
    // Entries that are not strings are skipped, and an absent answer gives an empty list.
    for (const QVariant& entry : Unbox::array(call(selectorOf(Op::AvailableSensorIdentifiers), kArray)).value_or(QVariantList())) {
        if (const auto identifier = values::toString(entry))
            identifiers.append(*identifier);
    }
    return identifiers;
}

std::shared_ptr<TEVSensorDescription> TEVMonitoringClient::sensorDescriptionForIdentifier(const QString& identifier)
{
    if (isRemoteConnection()) {
        if (!captureThread_ || timedOut_)
            return nullptr;
        takeRawValues();
        // Read from the sensor facts of the latest copy; an identifier with no entry gives the
        // description of a default-made entry.
        return sensorFacts_.value(identifier).description;
    }
    return Unbox::object<TEVSensorDescription>(call(selectorOf(Op::SensorDescriptionForIdentifier),
                                               QStringLiteral("TEVSensorDescription"), {values::fromString(identifier)}));
}

std::shared_ptr<TEVSensorValueConverter> TEVMonitoringClient::sensorValueConverterForIdentifier(const QString& identifier)
{
    if (isRemoteConnection()) {
        if (!captureThread_ || timedOut_)
            return nullptr;
        takeRawValues();
        // Same source as the description: the converter handed over with the latest remote copy.
        return sensorFacts_.value(identifier).converter;
    }
    return Unbox::object<TEVSensorValueConverter>(call(selectorOf(Op::SensorValueConverterForIdentifier),
                                                  QStringLiteral("TEVSensorValueConverter"),
                                                  {values::fromString(identifier)}));
}

std::shared_ptr<const TEVMachineInfo> TEVMonitoringClient::machineInfo()
{
    // Cached machine info comes only with the full readiness facts; a remote client without it
    // gets none.
    if (facts_ && facts_->machineInfo)
        return facts_->machineInfo;
    if (isRemoteConnection())
        return nullptr;
    return Unbox::object<const TEVMachineInfo>(call(selectorOf(Op::MachineInfo), QStringLiteral("TEVMachineInfo")));
}

QByteArray TEVMonitoringClient::dataForMachinePresentationIcon()
{
    // The icon handed over with the last remote copy, empty until one arrives.
    if (isRemoteConnection())
        return presentationIcon_;
    return Unbox::data(call(selectorOf(Op::DataForMachinePresentationIcon), kData));
}

QString TEVMonitoringClient::machineModelCode()
{
    if (facts_)
        return facts_->modelCode;
    if (isRemoteConnection())
        return {};
    return Unbox::string(call(TEVCaptureThread::machineModelCodeSelector, kString));
}

QString TEVMonitoringClient::machineSerialNumber()
{
    if (facts_)
        return facts_->serialNumber;
    if (isRemoteConnection())
        return {};
    return Unbox::string(call(TEVCaptureThread::machineSerialNumberSelector, kString));
}

QString TEVMonitoringClient::machineName()
{
    if (facts_)
        return facts_->name;
    if (isRemoteConnection())
        return {};
    return Unbox::string(call(TEVCaptureThread::machineNameSelector, kString));
}

QString TEVMonitoringClient::smcVersion()
{
    // Asked without a remote branch: on a remote connection call answers nothing, so this is an
    // empty string, and the two getters below read 0 the same way.
    return Unbox::string(call(selectorOf(Op::SmcVersion), kString));
}

quint64 TEVMonitoringClient::currentCPUFrequency()
{
    return Unbox::unsignedInteger(call(TEVCaptureThread::currentCPUFrequencySelector, kNumber));
}

std::optional<QVariantList> TEVMonitoringClient::systemManagementDescription()
{
    // The system management description from the last remote copy, nullopt until one carried it.
    if (isRemoteConnection())
        return systemManagement_;
    return Unbox::array(call(selectorOf(Op::SystemManagementDescription), kArray));
}

qint64 TEVMonitoringClient::liveDiskSpindownValue()
{
    return Unbox::signedInteger(call(selectorOf(Op::LiveDiskSpindownValue), kNumber));
}

std::optional<QVariantMap> TEVMonitoringClient::knownMachineLimits()
{
    // Dead clients give nullopt; otherwise the latest copy is taken first so the limits are
    // current.
    if (!captureThread_ || timedOut_)
        return std::nullopt;
    takeRawValues();
    return knownMachineLimits_;
}

QVariantList TEVMonitoringClient::blockStorageDeviceDescriptions()
{
    // Drives come from the hand-over once watched and present; otherwise they are asked for
    // directly, which gives an empty list on a remote connection.
    if (watch(TEVCaptureThread::WatchDrives))
        return *drives_;
    return Unbox::array(call(selectorOf(Op::BlockStorageDeviceDescriptions), kArray)).value_or(QVariantList());
}

QList<std::shared_ptr<TEVSensorDescription>> TEVMonitoringClient::completeListOfSensorDescriptions()
{
    QList<std::shared_ptr<TEVSensorDescription>> descriptions;
    const auto array = Unbox::array(call(selectorOf(Op::CompleteListOfSensorDescriptions), kArray));
    for (const QVariant& entry : array.value_or(QVariantList())) {
        // Entries that are not sensor descriptions are dropped.
        if (auto description = std::dynamic_pointer_cast<TEVSensorDescription>(values::toObject(entry)))
            descriptions.append(std::move(description));
    }
    return descriptions;
}

quint64 TEVMonitoringClient::numberOfAvailableBatteryUnits()
{
    // The unit count comes from the watched battery copy when present; otherwise it is asked for,
    // and a remote connection reads 0.
    if (watch(TEVCaptureThread::WatchBatteries))
        return batteries_->units;
    return Unbox::unsignedInteger(call(selectorOf(Op::NumberOfAvailableBatteryUnits), kNumber));
}

std::optional<QVariantMap> TEVMonitoringClient::batteryReadoutsAtIndex(quint64 index)
{
    // Only the first battery's readouts come with the hand-over; any other index is asked for
    // directly, which a remote connection answers with nothing.
    if (index == 0 && watch(TEVCaptureThread::WatchBatteries))
        return batteries_->first;
    return Unbox::dictionary(call(selectorOf(Op::BatteryReadoutsAtIndex), kDictionary, {values::fromUnsigned(index)}));
}

QVariantList TEVMonitoringClient::displayDescriptions()
{
    // Displays follow the same watch-then-ask path as drives.
    if (watch(TEVCaptureThread::WatchDisplays))
        return *displays_;
    return Unbox::array(call(selectorOf(Op::DisplayDescriptions), kArray)).value_or(QVariantList());
}

double TEVMonitoringClient::smartUpdateInterval()
{
    // Asked directly with no remote branch; a remote connection reads 0 here and in the two
    // interval getters below.
    return Unbox::real(call(selectorOf(Op::SmartUpdateInterval), kNumber));
}

double TEVMonitoringClient::longTermUpdateInterval()
{
    return Unbox::real(call(selectorOf(Op::LongTermUpdateInterval), kNumber));
}

quint64 TEVMonitoringClient::autosaveTimeInterval()
{
    return Unbox::unsignedInteger(call(selectorOf(Op::AutosaveTimeInterval), kNumber));
}

void TEVMonitoringClient::rescanForSensors()
{
    // A remote computer's new sensors come with a later tick, as a change of its sensor set.
    if (isRemoteConnection()) {
        tell(selectorOf(Op::RescanForSensors));
        return;
    }
    call(selectorOf(Op::RescanForSensors), kVoid);
}

void TEVMonitoringClient::simulateFailure()
{
    // Goes through call like any other operation, so it is sent only on a local connection.
    call(selectorOf(Op::SimulateFailure), kVoid);
}
