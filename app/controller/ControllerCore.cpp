/*
 * Keeps the list of monitoring clients (the local one and any remote ones) and reacts to what they
 * report. Each client is observed for four notifications: ready, lost connection, failed and
 * sleep. A handler logs the event, unhooks the gauges, shuts the client down and removes it, and
 * may raise an alert unless the connection was a quiet reconnect. Remote computers are reached
 * again at launch, after a wake and from the connect panel through staggered, deferred connects. A
 * repeating timer first takes in configuration changes and then fills the output cache that the
 * gauges feed. Every deferred callback checks the shared alive_ flag, which the destructor and
 * stopForTermination clear, so none runs on a controller that is gone or stopping.
 */
#include "app/controller/ControllerCore.h"

#include "acquisition/MonitorConnectionInfo.h"
#include "acquisition/MonitoringClient.h"
#include "acquisition/TEVMonitoringClient.h"
#include "app/model/ComputerNames.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVStringFormat.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/PowerEvents.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVBatteryInfo.h"
#include "sensors/TEVLocalSMARTProbe.h"
#include "sensors/TEVSensor.h"

#include <QSet>

#include <algorithm>

namespace values = platform::values;
using platform::Alert;
using platform::ModalPolicy;
using platform::Scheduler;

namespace {

// The application name given to the local machine's connection info.
const QString kLocalApplicationName = QStringLiteral("Kelvaro");

QString pointerText(const void* pointer)
{
    // A pointer for the log as "0x" followed by lowercase hexadecimal digits, with no padding.
    return QStringLiteral("0x%1").arg(quintptr(pointer), 0, 16);
}

QString serialOf(const ControllerCore::ClientPtr& client)
{
    // A null client gives a null serial.
    return client ? TEVMonitoringClient::serialNumberFromClientIdentifier(client->clientIdentification()) : QString();
}

// The name a ready client was told by its computer (kept through its failure and shutdown, asked of
// nobody); null before readiness, when asking would be a call into its capture thread.
QString ownNameOf(const ControllerCore::ClientPtr& client)
{
    if (!client || client->clientIdentification().isEmpty())
        return {};
    const QString name = client->machineName();
    // An empty name becomes a null string, so callers that test isNull and callers that test
    // isEmpty treat it alike.
    return name.isEmpty() ? QString() : name;
}

// How the computer was to be reached: its service's name, or its host and port (several computers may
// share a host through tunnels or forwarded ports).
QString descriptorNameOf(const ControllerCore::ClientPtr& client)
{
    // A null client gives a null place.
    return client ? computernames::placeOf(client->connectionInfo().get()) : QString();
}

// A client as the log names it: by its computer's name when known, and where it is reached.
QString loggedClient(const ControllerCore::ClientPtr& client, const QString& name)
{
    // The local computer is never named by its place. Example: name "lab" at place "host:22" gives
    // "'lab' at host:22"; no name at that place gives "host:22"; neither gives "an unknown
    // computer".
    const auto& info = client ? client->connectionInfo() : nullptr;
    if (info && info->isLocal())
        return name.isEmpty() ? QStringLiteral("this computer") : QStringLiteral("'%1' (this computer)").arg(name);
    const QString place = descriptorNameOf(client);
    if (name.isEmpty())
        return place.isEmpty() ? QStringLiteral("an unknown computer") : place;
    return place.isEmpty() ? QStringLiteral("'%1'").arg(name) : QStringLiteral("'%1' at %2").arg(name, place);
}

// Why a remote computer failed, in the log's words (the alert's, untranslated); null when nothing is known.
QString failureReason(RemoteFailure failure)
{
    // Each case returns the English log text. RemoteFailure::None falls through to the null
    // result.
    switch (failure) {
    case RemoteFailure::HostNotFound:
        return QStringLiteral("Its name could not be found on the network.");
    case RemoteFailure::ConnectionRefused:
        return QStringLiteral("It refused the connection: no monitoring service answers at its port.");
    case RemoteFailure::NoAnswer:
        return QStringLiteral("It did not answer in time.");
    case RemoteFailure::ConnectionClosed:
        return QStringLiteral("It closed the connection or sent a reply that could not be read.");
    case RemoteFailure::NotMonitoring:
        return QStringLiteral("It answers at its port, but it is no monitoring service: it did not describe its computer.");
    case RemoteFailure::NoSerialNumber:
        return QStringLiteral("It sent no serial number, by which alone it could be told apart from other computers.");
    case RemoteFailure::None:
        break;
    }
    return {};
}

// The sentence that says which way contacting a remote computer went wrong; empty when unknown.
QString failureSentence(RemoteFailure failure)
{
    const QString reason = failureReason(failure);
    // A null reason stays null rather than becoming an empty translated string.
    return reason.isNull() ? QString() : ControllerCore::localized(reason);
}

// " REASON" for a log line, or nothing.
QString loggedReason(RemoteFailure failure)
{
    const QString reason = failureReason(failure);
    // The leading space lets the reason follow a log sentence that already ends in a period.
    return reason.isNull() ? QString() : QLatin1Char(' ') + reason;
}

} // namespace

// Clients are made only through clientFactory_, which by default creates a TEVMonitoringClient for
// the given connection info.
ControllerCore::ControllerCore()
    : monitorPreferences_(std::make_unique<MonitorPreferences>())
    , clientFactory_([](const ConnectionInfoPtr& info) -> ClientPtr { return TEVMonitoringClient::create(info); })
{
}

// The flag is cleared first, so a deferred callback that still holds the weak flag finds it false
// and does nothing. After that the observers go and both timers stop.
ControllerCore::~ControllerCore()
{
    *alive_ = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& tokens : std::as_const(clientObservers_))
        for (const auto& token : tokens)
            center.removeObserver(token);
    if (shouldDisconnectObserver_.isValid())
        center.removeObserver(shouldDisconnectObserver_);
    mainUpdateTimer_.invalidate();
    relaunchTimer_.invalidate();
}

bool ControllerCore::isReady(const ClientPtr& client)
{
    // A client counts as ready once it has a non-empty identification; a null client never does.
    return client && !client->clientIdentification().isEmpty();
}

QString ControllerCore::localized(const QString& key)
{
    // Without a main bundle the key itself is returned, untranslated.
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key) : key;
}

QString ControllerCore::politeLocalized(const QString& key) const
{
    return localizedUIPolitenessAgnosticStringForKey(key);
}

int ControllerCore::runAlert(const Alert& alert)
{
    return platform::AlertPresenter::shared()->runModal(alert);
}

bool ControllerCore::launchSibling(const QString& executable, const QString& title)
{
    // On success no alert is shown. On failure the alert tells why and the result is false.
    platform::Workspace::LaunchFailure failure;
    if (platform::Workspace::shared()->launchApplication(executable, &failure))
        return true;
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.messageText = TEVStringFormat::withObjects(localized(QStringLiteral("%@ could not be launched.")), {title});
    // A found but unstartable program names its path. Otherwise searched holds the folder beside
    // this program first and then the PATH folders. Example: {"/opt/k", "/usr/bin", "/bin"} shows
    // "/opt/k" and then "/usr/bin" and "/bin" on separate lines; a list of one shows "(none)" for
    // PATH.
    if (!failure.foundAt.isEmpty()) {
        alert.informativeText = TEVStringFormat::withObjects(
            localized(QStringLiteral("The program '%@' was found but could not be started.")), {failure.foundAt});
    } else {
        // One folder a line: a path broken at its slashes reads as none.
        const QString beside = failure.searched.value(0);
        const QString path = failure.searched.size() > 1 ? failure.searched.mid(1).join(QLatin1Char('\n'))
                                                          : localized(QStringLiteral("(none)"));
        alert.informativeText = TEVStringFormat::withObjects(
            localized(QStringLiteral("No program named '%@' was found beside this one, in\n%@\n\nnor in the folders "
                                     "of the search path (PATH):\n%@")),
            {executable, beside, path});
    }
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
    return false;
}

// --- Clients -------------------------------------------------------------------------------------------

void ControllerCore::launchLocalClient()
{
    // The local client is kept in localClient_ as well as being added to the list like any other
    // client.
    localClient_ = clientFactory_(MonitorConnectionInfo::createForLocalMachine(kLocalApplicationName));
    addNewClient(localClient_);
}

void ControllerCore::addNewClient(const ClientPtr& client)
{
    // A null client from the factory is dropped here without being listed or observed.
    if (!client)
        return;
    monitorClients_.append(client);
    observeClient(client);
}

void ControllerCore::observeClient(const ClientPtr& client)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<MonitoringClient> weak = client;
    // Each closure holds the client weakly, so an observer never keeps a client alive. It also
    // holds the alive flag weakly, so a handler runs only while the client exists and the
    // controller has not stopped.
    const auto observe = [&](const QString& name, void (ControllerCore::*handler)(const ClientPtr&)) {
        return center.addObserver(name, client->notificationIdentity(),
                                  [this, weak, handler, alive = std::weak_ptr<bool>(alive_)](const platform::Notification&) {
                                      const auto flag = alive.lock();
                                      if (const auto strong = weak.lock(); strong && flag && *flag)
                                          (this->*handler)(strong);
                                  });
    };
    // The four tokens are filed under the client's notification identity, so forgetClientObservers
    // can remove exactly these.
    auto& tokens = clientObservers_[client->notificationIdentity()];
    tokens.push_back(observe(MonitoringClient::isReadyNotification, &ControllerCore::clientHasBecomeReady));
    tokens.push_back(observe(MonitoringClient::lostConnectionNotification, &ControllerCore::clientHasLostConnection));
    tokens.push_back(observe(MonitoringClient::failedNotification, &ControllerCore::clientHasFailed));
    tokens.push_back(observe(MonitoringClient::enteredSleepModeNotification, &ControllerCore::clientDidEnterSleepMode));
}

void ControllerCore::forgetClientObservers(const ClientPtr& client)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // take() also drops the entry; a client never observed removes nothing.
    for (const auto& token : clientObservers_.take(client->notificationIdentity()))
        center.removeObserver(token);
}

void ControllerCore::observeShouldDisconnectRequests()
{
    // Listens to every sender. The request's object is matched against each listed client's
    // notification identity, and the last match wins. With no match a null client is passed on,
    // which clientShouldDisconnect and disconnectClient both ignore.
    shouldDisconnectObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        MonitoringClient::shouldDisconnectNotification, {},
        [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification& notification) {
            if (const auto flag = alive.lock(); !flag || !*flag)
                return;
            ClientPtr client;
            for (const auto& candidate : std::as_const(monitorClients_))
                if (candidate->notificationIdentity() == notification.object.get())
                    client = candidate;
            clientShouldDisconnect(client);
        });
}

void ControllerCore::stopForTermination()
{
    // The timers stop and the observers go before the flag is cleared, but the clients themselves
    // stay listed.
    mainUpdateTimer_.invalidate();
    relaunchTimer_.invalidate();
    for (const auto& client : std::as_const(monitorClients_))
        forgetClientObservers(client);
    *alive_ = false;
}

void ControllerCore::removeClient(const ClientPtr& client)
{
    if (!client)
        return;
    // Announcements are keyed by address, so the entry must go before the client does; a later
    // client at the same address would otherwise count as already announced.
    announcedClients_.remove(client.get());
    forgetClientObservers(client);
    monitorClients_.removeAll(client);
}

void ControllerCore::disconnectClient(const ClientPtr& client)
{
    if (!client)
        return;
    // The local client is never disconnected this way, only logged.
    if (isLocal(client)) {
        platform::log(QStringLiteral("Ignoring request to disconnect local monitor client\n"));
        return;
    }
    // The gauges are unhooked before shutdown, so none keeps reading from a client that is
    // stopping.
    disconnectGaugesOfDisconnectingClient(client);
    client->shutdown();
    removeClient(client);
}

void ControllerCore::disconnectGaugesOfDisconnectingClient(const ClientPtr& client)
{
    if (!client || !localPreferences_)
        return;
    // By connection, not by serial number: a refused second client of a computer must leave the gauges of
    // the accepted one connected.
    const TEVSensorSource* source = client.get();
    for (const auto& gauge : std::as_const(localPreferences_->gaugeDictionary()))
        if (gauge && gauge->connectedMonitoringClient().get() == source)
            gauge->connectToClient(nullptr);
}

bool ControllerCore::createRemoteClientUsingConnectionInfo(const ConnectionInfoPtr& info, bool quietly)
{
    // Null info, a matching ready remote client, or a factory that gives nothing all return false.
    if (!info)
        return false;
    if (clientForRemoteConnection(info)) {
        platform::log(QStringLiteral("Ignoring connection request: Already connected.\n"));
        return false;
    }
    const ClientPtr client = clientFactory_(info);
    if (!client)
        return false;
    addNewClient(client);
    // A quiet client is noted in reconnectingClients_: if it fails or loses its connection, that
    // is logged but no alert is shown.
    if (quietly)
        reconnectingClients_.append(client);
    return true;
}

void ControllerCore::performConnectUsingInfoQuietFlagPair(const QVariantList& pair)
{
    // The pair is the connection info object and the quiet flag; a flag that cannot be read counts
    // as false.
    KV_ASSERT_OR_RETURN(pair.size() == 2, , "invalid parameters");
    const auto info = std::dynamic_pointer_cast<MonitorConnectionInfo>(values::toObject(pair.at(0)));
    createRemoteClientUsingConnectionInfo(info, values::toBool(pair.at(1)).value_or(false));
}

void ControllerCore::scheduleStaggeredConnects(const QList<ConnectionInfoPtr>& infos, bool quietly)
{
    // The delays add up, so even the first connect waits. Example: three infos with a stagger of s
    // seconds start at s, 2s and 3s; a null info takes no slot.
    double delay = 0;
    for (const auto& info : infos) {
        if (!info)
            continue;
        delay += kConnectStagger;
        const QVariantList pair{values::fromObject(info), values::fromBool(quietly)};
        Scheduler::shared()->afterSeconds(delay, guarded([this, pair] { performConnectUsingInfoQuietFlagPair(pair); }),
                                          ModalPolicy::WaitWhileModal);
    }
}

void ControllerCore::scheduleReconnectOfKnownClients()
{
    // A single deferred call, one stagger from now, that reads the stored list and spreads the
    // connects out itself.
    Scheduler::shared()->afterSeconds(kConnectStagger, guarded([this] { reconnectKnownClients(); }),
                                      ModalPolicy::WaitWhileModal);
}

void ControllerCore::showIncompatibleAgentAlert()
{
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.messageText = localized(QStringLiteral("Incompatible remote agent"));
    alert.informativeText = politeLocalized(QStringLiteral(
        "The remote software version is too old to communicate with this monitor version. Please upgrade the remote "
        "application."));
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

QString ControllerCore::fillNumbers(QString format, const QStringList& numbers)
{
    // Each number fills the leftmost remaining "%g". Example: "%g of %g" with {"3"} gives "3 of
    // %g"; numbers beyond the last "%g" are dropped.
    for (const QString& number : numbers) {
        const qsizetype at = format.indexOf(QLatin1String("%g"));
        if (at < 0)
            break;
        format.replace(at, 2, number);
    }
    return format;
}

QString ControllerCore::plainNumber(double value)
{
    return TEVStringFormat::withNumber("%g", value);
}

void ControllerCore::panel(RemoteConnectPanel*, const QList<ConnectionInfoPtr>& services)
{
    // The services chosen in the panel connect without being quiet, so their failures raise
    // alerts.
    scheduleStaggeredConnects(services, false);
}

void ControllerCore::openRemoteConnectPanel()
{
    // The panel is made once, on first use; if making it fails, the next call tries again.
    if (!remoteConnectPanel_) {
        remoteConnectPanel_ = makeRemoteConnectPanel();
        if (!remoteConnectPanel_)
            return;
        // Held weakly by the panel; a controller that no shared pointer owns hands itself over as nothing.
        if (const auto self = weak_from_this().lock())
            remoteConnectPanel_->setDelegate(std::shared_ptr<RemoteConnectPanelDelegate>(self, this));
    }
    remoteConnectPanel_->showWindow();
}

void ControllerCore::reconnectKnownClients()
{
    QList<ConnectionInfoPtr> infos;
    // Entries that are not strings, or serials with no stored connection info, are skipped; the
    // rest reconnect quietly.
    for (const QVariant& serial : monitorPreferences_->listOfSerialsToReconnect().value_or(QVariantList())) {
        if (const auto text = values::toString(serial))
            if (auto info = monitorPreferences_->infoToConnectMachineWithSerialNumber(*text))
                infos.append(std::move(info));
    }
    scheduleStaggeredConnects(infos, true);
}

bool ControllerCore::isClientAcceptableForNewConnection(const ClientPtr& client) const
{
    // A client without an identification is rejected, and so is one whose identification another
    // listed client already has. The client itself is in the list and is skipped by the
    // comparison.
    if (!client)
        return false;
    const QString identification = client->clientIdentification();
    if (identification.isEmpty()) {
        platform::log(QStringLiteral("WARNING: the client of %1 could not identify itself.\n").arg(loggedClient(client, {})));
        return false;
    }
    for (const auto& other : monitorClients_) {
        if (other != client && other->clientIdentification() == identification) {
            platform::log(QStringLiteral("WARNING: we are already connected to client '%1'!\n").arg(identification));
            return false;
        }
    }
    return true;
}

bool ControllerCore::isServerVersionAcceptable(quint64 versionCode)
{
    // Only the low 16 bits count. Example: 0x10005 is compared as 5 and passes only if 5 exceeds
    // the last unacceptable code.
    return quint16(versionCode) > kLastUnacceptableVersionCode;
}

void ControllerCore::clientShouldDisconnect(const ClientPtr& client)
{
    // The user's disconnect, the only one that drops the computer from those reconnected at launch. A client
    // still connecting is known by how it is reached.
    if (client && !isLocal(client) && monitorPreferences_) {
        // A ready client is forgotten by its serial. A client still connecting is compared with
        // the stored info of every remembered serial, and each equal one is forgotten.
        if (isReady(client)) {
            monitorPreferences_->forgetRemoteConnection(client->machineSerialNumber());
        } else if (const auto info = client->connectionInfo()) {
            for (const QVariant& entry : monitorPreferences_->listOfSerialsToReconnect().value_or(QVariantList())) {
                const QString serial = values::toString(entry).value_or(QString());
                const auto known = monitorPreferences_->infoToConnectMachineWithSerialNumber(serial);
                if (known && known->isEqual(*info))
                    monitorPreferences_->forgetRemoteConnection(serial);
            }
        }
    }
    // Disconnecting and the configuration change run even for a local or null client;
    // disconnectClient ignores both.
    disconnectClient(client);
    handleConfigurationChangeOnClient(nullptr);
}

QString ControllerCore::distinctNameOf(const ClientPtr& client, const QString& name) const
{
    if (!client || name.isEmpty())
        return name;
    // Named as the titles name it: with where it is reached only while another monitored computer has its name.
    QList<computernames::Computer> computers{{name, descriptorNameOf(client), serialOf(client)}};
    for (const auto& other : monitorClients_) {
        if (other && other != client && !other->clientIdentification().isEmpty())
            computers.append({ownNameOf(other), descriptorNameOf(other), serialOf(other)});
    }
    return computernames::distinctNames(computers).constFirst();
}

QString ControllerCore::computerNameOfGauge(const TEVGauge& gauge) const
{
    // The gauge's source is matched by address; a gauge with no listed client gives an empty name.
    const auto source = gauge.connectedMonitoringClient();
    for (const auto& client : monitorClients_)
        if (client && client.get() == dynamic_cast<MonitoringClient*>(source.get()))
            return distinctNameOf(client, ownNameOf(client));
    return {};
}

void ControllerCore::clientHasLostConnection(const ClientPtr& client)
{
    // A client no longer listed was already handled by an earlier notification.
    if (!contains(client))
        return;
    // Losing the local client leads to its relaunch, not to removal and an alert.
    if (isLocal(client)) {
        handleFailureOfLocalClient();
        return;
    }
    // Named while the computers it shares its name with are still beside it.
    const QString name = distinctNameOf(client, ownNameOf(client));
    // The client is shut down and removed before the configuration change, so the change no longer
    // sees it; its serial and place are still read from the object afterwards.
    client->shutdown();
    removeClient(client);
    handleConfigurationChangeOnClient(nullptr);
    const QString serial = serialOf(client);
    platform::log(QStringLiteral("The monitoring client of %1 (S/N %2) has lost connection.%3\n")
                      .arg(loggedClient(client, ownNameOf(client)), serial, loggedReason(client->remoteFailure())));
    // A quiet reconnect that fails ends with the log line.
    if (reconnectingClients_.removeAll(client) > 0)
        return;
    // The alert's parameters are the client, the serial or "?", and the distinct name. The alert
    // is deferred by kLostConnectionAlertDelay.
    const QVariantList parameters{QVariant::fromValue(client), values::fromString(serial.isEmpty() ? QStringLiteral("?") : serial),
                                  values::fromString(name)};
    Scheduler::shared()->afterSeconds(kLostConnectionAlertDelay,
                                      guarded([this, parameters] { displayConditionalConnectionFailureWarningWithParameters(parameters); }),
                                      ModalPolicy::WaitWhileModal);
}

void ControllerCore::displayConditionalConnectionFailureWarningWithParameters(const QVariantList& parameters)
{
    // Anything but three parameters shows no alert.
    KV_ASSERT_OR_RETURN(parameters.size() == 3, , "invalid parameters");
    const QString serial = values::toString(parameters.at(1)).value_or(QString());
    // The client is gone from the list by now: its own name as it was told apart then, not what a look-up by
    // serial number finds.
    QString name = values::toString(parameters.at(2)).value_or(QString());
    // With no name the serial is looked up, and "?" then ends in the generic serial-number text.
    if (name.isEmpty())
        name = readableRepresentationForClientWithSerialNumber(serial);
    Alert alert;
    alert.messageText = localized(QStringLiteral("Lost connection to monitored computer"));
    alert.informativeText =
        TEVStringFormat::withObjects(localized(QStringLiteral("There was a communication problem affecting the system '%@'. It "
                                                              "is currently not possible to receive any information from "
                                                              "this computer.")),
                                     {name});
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void ControllerCore::clientHasFailed(const ClientPtr& client)
{
    if (!contains(client))
        return;
    // Whether the client is local is read before removal, since isLocal may no longer know it
    // afterwards.
    const bool local = isLocal(client);
    // Named before the removal: afterwards a look-up by serial number finds only the descriptor's host.
    const QString serial = serialOf(client);
    QString name = ownNameOf(client);
    if (name.isEmpty() && !serial.isEmpty())
        name = readableRepresentationForClientWithSerialNumber(serial);
    const QString logged = loggedClient(client, name);
    // The log uses the name found so far. The alert uses the place when no name is known,
    // otherwise the distinct name, and as a last resort the generic "computer previously
    // selected".
    if (name.isEmpty() && !local)
        name = descriptorNameOf(client);
    else if (!local)
        name = distinctNameOf(client, name);
    if (name.isEmpty())
        name = localized(QStringLiteral("computer previously selected"));
    client->shutdown();
    removeClient(client);
    // Only a remote failure changes the configuration here.
    if (!local)
        handleConfigurationChangeOnClient(nullptr);
    platform::log(QStringLiteral("The monitoring client of %1 has failed.%2\n")
                      .arg(logged, local ? QString() : loggedReason(client->remoteFailure())));
    if (reconnectingClients_.removeAll(client) > 0)
        return;
    // The local client gets its own startup alert, which never includes a remote reason.
    if (local) {
        showLocalClientFailureAlert();
        return;
    }
    Alert alert;
    alert.messageText = localized(QStringLiteral("Could not contact remote computer"));
    alert.informativeText = TEVStringFormat::withObjects(
        localized(QStringLiteral("It was not possible to contact '%@' to get sensor readouts.")), {name});
    // The reason is added only when the kind of failure is known.
    if (const QString reason = failureSentence(client->remoteFailure()); !reason.isEmpty())
        alert.informativeText += QLatin1Char(' ') + reason;
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void ControllerCore::showLocalClientFailureAlert()
{
    Alert alert;
    alert.messageText = localized(QStringLiteral("The application could not complete its startup within the expected time."));
    alert.informativeText = localized(QStringLiteral(
        "Detecting the available sensors on this computer took much longer than expected. Parts of the system did not "
        "respond. There might be a hardware or software defect on this system which prevents successful launch. You "
        "should quit the application now. If the computer is overloaded at the moment, please retry again at a later "
        "time."));
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void ControllerCore::clientDidEnterSleepMode(const ClientPtr& client)
{
    if (!contains(client))
        return;
    // A computer may say it sleeps before it has told who it is: then it is known only by where it is.
    const QString serial = serialOf(client);
    QString name = ownNameOf(client);
    if (name.isEmpty() && !serial.isEmpty())
        name = readableRepresentationForClientWithSerialNumber(serial);
    // Without a serial the log names only where the computer was reached.
    if (serial.isEmpty())
        platform::log(QStringLiteral("The monitored computer at %1 has entered sleep mode before it identified itself and "
                                     "is disconnected.\n")
                          .arg(descriptorNameOf(client)));
    else
        platform::log(QStringLiteral("The monitored computer %1 (S/N %2) has entered sleep mode and is disconnected.\n")
                          .arg(loggedClient(client, name), serial));
    // The alert name is the distinct name, or the place when no name is known; it is taken before
    // removal because distinctNameOf needs the other clients still listed.
    name = name.isEmpty() ? descriptorNameOf(client) : distinctNameOf(client, name);
    client->shutdown();
    removeClient(client);
    handleConfigurationChangeOnClient(nullptr);
    // The client is removed even when the warning is switched off; only the alert is skipped.
    if (monitorPreferences_->areSleepWarningsDisabled())
        return;
    Alert alert;
    alert.messageText = localized(QStringLiteral("Sensors on remote computer have powered down"));
    alert.informativeText =
        politeLocalized(QStringLiteral(
            "It is no longer possible to get readouts from computer '%@' because its sensors have been powered down. The "
            "system has entered sleep mode.\n\nIf you don't like to be informed in such cases, you can disable this warning "
            "in the General pane of the Preferences window."));
    // "%@" is filled after the polite localization, so the translated text keeps its placeholder.
    alert.informativeText = TEVStringFormat::withObjects(alert.informativeText, {name});
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void ControllerCore::handleFailureOfLocalClient()
{
    // A copy, because localClient_ is reset below while the client is still needed for shutdown
    // and removal.
    const ClientPtr client = localClient_;
    platform::log(QStringLiteral("WARNING: Communication timeout in the local data acquisition thread (client %1). The "
                                 "operating system did not respond to a sensor request.\n")
                      .arg(pointerText(client.get())));
    // The timer stops so no update runs without a local client. It starts again only in
    // reconnectLocalClientAfterFailure.
    mainUpdateTimer_.invalidate();
    warningPanel_->centerAndShow();
    disconnectGaugesOfDisconnectingClient(client);
    if (client)
        client->shutdown();
    removeClient(client);
    localClient_.reset();
    relaunchTimer_.invalidate();
    // Any earlier relaunch is cancelled first, so only one is ever pending.
    relaunchTimer_ = Scheduler::shared()->afterSeconds(kLocalClientRelaunchDelay,
                                                       guarded([this] { reconnectLocalClientAfterFailure(); }),
                                                       ModalPolicy::WaitWhileModal);
}

void ControllerCore::reconnectLocalClientAfterFailure()
{
    warningPanel_->orderOut();
    launchLocalClient();
    platform::log(QStringLiteral("*** Trying to resume normal operation. Control was transferred to client %1.\n")
                      .arg(pointerText(localClient_.get())));
    // Cleared before the readjustment, because readjustMainUpdateTimer returns early while a
    // relaunch timer is valid and the updates would stay stopped.
    relaunchTimer_ = {};
    readjustMainUpdateTimer();
}

// --- Sleep and wake ------------------------------------------------------------------------------------

void ControllerCore::setupPowerEventNotification()
{
    powerEvents_ = platform::PowerEvents::shared();
    if (!powerEvents_ || !powerEvents_->registerForSystemPower()) {
        // powerManagementService_ records 0 when power events are unavailable and 1 once they are
        // registered.
        powerManagementService_ = 0;
        platform::log(QStringLiteral("%1: WARNING: could not register for power event notifications\n")
                          .arg(QLatin1String(className())));
        return;
    }
    powerManagementService_ = 1;
    // The power object itself is the connection context for both signals.
    QObject::connect(powerEvents_.get(), &platform::PowerEvents::systemWillSleep, powerEvents_.get(),
                     guarded([this] { systemWillSleep(); }));
    QObject::connect(powerEvents_.get(), &platform::PowerEvents::systemHasPoweredOn, powerEvents_.get(),
                     guarded([this] { processPowerEventNewStateIsSleeping(false); }));
}

void ControllerCore::systemWillSleep()
{
    processPowerEventNewStateIsSleeping(true);
    // Only now: the remote computers were told goodbye before the network goes down.
    powerEvents_->allowSleep();
}

void ControllerCore::processPowerEventNewStateIsSleeping(bool sleeping)
{
    // On wake the reconnect is deferred by kReconnectAfterWake; sleepingHosts_ is kept until then.
    if (!sleeping) {
        platform::log(QStringLiteral("The system has woken: %1 remote computers are reconnected in %2 s.\n")
                          .arg(sleepingHosts_.size())
                          .arg(plainNumber(kReconnectAfterWake)));
        Scheduler::shared()->afterSeconds(kReconnectAfterWake, guarded([this] { reconnectSleepingClientConnections(); }),
                                          ModalPolicy::WaitWhileModal);
        return;
    }
    // The hosts are collected first and disconnected afterwards, because disconnecting changes the
    // client list. Only ready remote clients are remembered.
    sleepingHosts_.clear();
    ClientList remote;
    for (const auto& client : clientsSnapshot()) {
        if (isReady(client) && client->isRemote()) {
            sleepingHosts_.append(client->connectionInfo());
            remote.append(client);
        }
    }
    platform::log(QStringLiteral("The system goes to sleep: %1 remote computers are disconnected.\n").arg(remote.size()));
    // disconnectClient does not forget the serials, so these computers still reconnect at the next
    // launch.
    for (const auto& client : remote)
        disconnectClient(client);
}

void ControllerCore::reconnectSleepingClientConnections()
{
    platform::log(QStringLiteral("Reconnecting %1 remote computers after the wake.\n").arg(sleepingHosts_.size()));
    // Earlier quiet clients are forgotten. The reconnects that follow mark their own new clients
    // as quiet.
    reconnectingClients_.clear();
    scheduleStaggeredConnects(sleepingHosts_, true);
}

// --- Look-ups ------------------------------------------------------------------------------------------

ControllerCore::ClientPtr ControllerCore::clientForClientIdentifier(const QString& identification) const
{
    // A null identification matches nothing; otherwise the first listed client with an equal
    // identification is returned.
    if (identification.isNull())
        return nullptr;
    for (const auto& client : monitorClients_)
        if (client->clientIdentification() == identification)
            return client;
    return nullptr;
}

ControllerCore::ClientPtr ControllerCore::clientForRemoteConnection(const ConnectionInfoPtr& info) const
{
    // Null info gives no client; a match needs a ready remote client whose info is equal.
    if (!info)
        return nullptr;
    // A client that is not ready has no acquisition side to be remote yet; asking it would wait for it.
    for (const auto& client : monitorClients_)
        if (isReady(client) && client->isRemote() && client->connectionInfo() && client->connectionInfo()->isEqual(*info))
            return client;
    return nullptr;
}

ControllerCore::ClientPtr ControllerCore::clientForSerialNumber(const QString& serialNumber) const
{
    if (serialNumber.isNull())
        return nullptr;
    // The serial is turned into a client identifier and looked up that way.
    return clientForClientIdentifier(TEVMonitoringClient::clientIdentifierFromSerialNumber(serialNumber));
}

QString ControllerCore::readableRepresentationForClientWithSerialNumber(const QString& serialNumber) const
{
    // The name is taken, in order, from the connected client's machine name, the stored info's
    // service name, its host specifier, and finally a generic text with the serial.
    if (serialNumber.isNull())
        return {};
    if (const auto client = clientForSerialNumber(serialNumber))
        return client->machineName();
    if (const auto info = monitorPreferences_->infoToConnectMachineWithSerialNumber(serialNumber)) {
        if (info->netService())
            return info->netService()->name();
        if (!info->hostSpecifier().isNull())
            return info->hostSpecifier();
    }
    return TEVStringFormat::withObjects(localized(QStringLiteral("Computer with serial number %@")), {serialNumber});
}

QString ControllerCore::readableRepresentationForClientBelongingToUniversalGaugeIdentifier(const QString& identifier) const
{
    if (identifier.isNull())
        return {};
    QString serial;
    // An identifier that names a serial belongs to that computer; any other belongs to this one.
    if (TEVGauge::getSensorIdentifier(nullptr, &serial, identifier))
        return readableRepresentationForClientWithSerialNumber(serial);
    return localClient_ ? localClient_->machineName() : QString();
}

bool ControllerCore::isGaugeListCompletelyDisconnected(const QList<std::shared_ptr<TEVGauge>>& gauges)
{
    // True for an empty list, and also when every gauge is null or has no client.
    return std::none_of(gauges.cbegin(), gauges.cend(),
                        [](const auto& gauge) { return gauge && gauge->connectedMonitoringClient(); });
}

// --- Update cycle --------------------------------------------------------------------------------------

void ControllerCore::readjustMainUpdateTimer()
{
    // The relaunch starts the timer again when it is done, with the interval then set.
    if (relaunchTimer_.isValid())
        return;
    mainUpdateTimer_.invalidate();
    // The interval is at least one second: a stored 0 becomes 1.
    const double interval = double(std::max<quint64>(1, monitorPreferences_->sensorUpdateInterval()));
    mainUpdateTimer_ = Scheduler::shared()->every(platform::durationFromSeconds(interval),
                                                  guarded([this] { processTimedUpdate(); }), ModalPolicy::WaitWhileModal);
}

void ControllerCore::processTimedUpdate()
{
    // Configuration changes come first, so the update fills gauges that are already reconnected.
    checkForConfigurationChangeOnClients();
    updateAllOutputChannelsAndCache(true);
}

void ControllerCore::checkForConfigurationChangeOnClients()
{
    for (const auto& client : clientsSnapshot()) {
        // contains() is checked again, because handling one client may remove others from the
        // list.
        if (!contains(client) || !isReady(client) || !client->hasDetectedConfigurationChange())
            continue;
        // The change is acknowledged before it is handled, so a handler that runs long does not
        // see it again on the next tick.
        client->acknowledgeConfigurationChange();
        handleConfigurationChangeOnClient(client);
    }
}

void ControllerCore::synchronizeLocalPreferencesWithClientOrAll(const ClientPtr& client)
{
    // A null client means all listed clients.
    if (client) {
        synchronizeLocalPreferencesWithClient(client);
        return;
    }
    for (const auto& each : clientsSnapshot())
        if (contains(each))
            synchronizeLocalPreferencesWithClient(each);
}

void ControllerCore::synchronizeLocalPreferencesWithClient(const ClientPtr& client)
{
    // A client that is not ready, or missing per-computer preferences, synchronizes nothing.
    if (!isReady(client) || !localPreferences_)
        return;
    const bool local = isLocal(client);
    QSet<QString> universal;
    QStringList added;
    auto& gauges = localPreferences_->gaugeDictionary();
    for (const QString& identifier : client->availableSensorIdentifiers()) {
        // Sensors without a universal identifier are skipped; identifiers with no gauge yet are
        // collected for creation.
        const QString id = TEVGauge::universalGaugeIdentifierForSensorIdentifier(identifier, client, local);
        if (id.isNull())
            continue;
        universal.insert(id);
        if (!gauges.contains(id))
            added.append(id);
    }
    const QString serial = client->machineSerialNumber();
    // Gauges this client offers are connected, with local access off for disabled ones. Gauges of
    // the same serial that it no longer offers are disconnected.
    for (auto it = gauges.cbegin(); it != gauges.cend(); ++it) {
        const auto& gauge = it.value();
        if (!gauge)
            continue;
        if (universal.contains(it.key())) {
            gauge->connectToClient(client);
            client->disableLocalAccess(!gauge->isEnabled(), gauge->sensorIdentifier());
        } else if (gauge->serialNumberOfMachine() == serial) {
            gauge->connectToClient(nullptr); // gone from this computer
        }
    }
    // New gauges are made only after the loop, so the loop above never sees them.
    const qsizetype made = localPreferences_->addNewSensorsWithUniversalIdentifiers(added, client);
    localPreferences_->removeTypeInvalidGaugesFromHistoryWindowPreferences();
    // A remote computer's sensors become gauges only once their descriptions came: say when (scripts wait for
    // it), for a computer connected again (after a wake, a loss) also when its gauges were there already.
    if (local)
        return;
    qsizetype connected = 0;
    // Gauges are counted only for a client not yet announced. Example: after a wake no gauge is
    // new and 12 connect, so "12 sensors" is logged once; the next sync counts nothing.
    if (!announcedClients_.contains(client.get()))
        for (const auto& gauge : std::as_const(gauges))
            if (gauge && gauge->connectedMonitoringClient().get() == static_cast<const TEVSensorSource*>(client.get()))
                ++connected;
    if (made > 0 || connected > 0) {
        announcedClients_.insert(client.get());
        platform::log(QStringLiteral("%1 sensors of '%2' added as gauges\n")
                          .arg(made > 0 ? made : connected)
                          .arg(client->machineName()));
    }
}

void ControllerCore::synchronizeGlobalPreferencesWithClient(const ClientPtr& client)
{
    if (!client)
        return;
    const MonitorPreferences& prefs = *monitorPreferences_;
    // The display unit is process-wide and is set again by every client's synchronization.
    TEVGauge::setPreferredTemperatureDisplayUnit(prefs.temperatureDisplayUnit());
    client->setMainUpdateInterval(double(prefs.sensorUpdateInterval()));
    // A remote client takes only the update interval; the other settings concern this computer.
    if (!isLocal(client))
        return;
    client->setSMCAccessPolicy(prefs.smcAccessPolicy());
    client->setSMARTUpdateInterval(double(prefs.smartUpdateInterval()), prefs.smartDiskSaverInterval());
    client->setHistoryAutosaveTimeInterval(prefs.autosaveHistoryMinutes());
    TEVLocalSMARTProbe::setDriveAccessInterval(prefs.smartUpdateInterval());
    TEVBatteryInfo::setEnforcesAbsoluteBatteryCurrents(prefs.showsPositiveBatteryCurrents());
}

void ControllerCore::resyncConnectedSensors()
{
    struct Connected {
        std::shared_ptr<TEVGauge> gauge;
        ClientPtr client;
    };
    std::vector<Connected> connected;
    // A gauge is made for every sensor of each ready client. The stable sort keeps the client
    // order for gauges that compare equal.
    for (const auto& client : clientsSnapshot()) {
        if (!isReady(client))
            continue;
        for (const QString& identifier : client->availableSensorIdentifiers())
            if (auto gauge = TEVGauge::createForSensorIdentifierConnectingToClient(identifier, client))
                connected.push_back({std::move(gauge), client});
    }
    std::stable_sort(connected.begin(), connected.end(),
                     [](const Connected& a, const Connected& b) { return a.gauge->compare(*b.gauge) < 0; });

    // connectedSensorNames_ holds the identifiers in display order. New identifiers get empty
    // cache entries and existing entries are kept.
    connectedSensorNames_.clear();
    QSet<QString> reference;
    for (const Connected& entry : connected) {
        const QString id = TEVGauge::universalGaugeIdentifierForSensorIdentifier(entry.gauge->sensorIdentifier(), entry.client,
                                                                                 isLocal(entry.client));
        connectedSensorNames_.append(id);
        reference.insert(id);
    }
    for (const QString& id : std::as_const(connectedSensorNames_))
        if (!outputCache_.contains(id))
            outputCache_.insert(id, std::make_shared<OutputCacheEntry>());
    // Entries for identifiers no longer connected are dropped from the cache and from the pending
    // alerts.
    TEVSensor::removeUnknownSensorEntriesFromDictionary(&outputCache_, &reference);
    TEVSensor::removeUnknownSensorEntriesFromDictionary(&pendingAlerts_, &reference);
    rebuildGaugeOutlineRepresentations();
}

void ControllerCore::updateOutputCache()
{
    // An absent local set (the Lite edition on a computer Kelvaro never saw) has no gauges to fill.
    if (!localPreferences_)
        return;
    refreshTickHandles();
    const auto& environment = TEVGauge::presentationEnvironment();
    // A missing gauge or cache entry is logged and skipped; the other handles are still filled.
    for (const TickHandle& handle : std::as_const(tickHandles_)) {
        if (!handle.gauge) {
            platform::log(QStringLiteral("WARNING: found no gauge object for %1!\n").arg(handle.identifier));
            continue;
        }
        if (!handle.entry) {
            platform::log(QStringLiteral("WARNING: found no cache entry object for %1!\n").arg(handle.identifier));
            continue;
        }
        handle.entry->cacheCurrentValueFromGauge(handle.gauge, environment);
    }
}

void ControllerCore::refreshTickHandles()
{
    // Looking up thousands of identifiers every tick cost more than filling the entries.
    const auto& gauges = std::as_const(*localPreferences_).gaugeDictionary();
    // The handles are reused while the preferences object is the same and all three containers
    // still share their data with the kept copies. Any change detaches them and forces a rebuild.
    if (tickHandlePreferences_ == localPreferences_.get() && tickHandleNames_.isSharedWith(connectedSensorNames_) &&
        tickHandleGauges_.isSharedWith(gauges) && tickHandleCache_.isSharedWith(outputCache_))
        return;
    tickHandlePreferences_ = localPreferences_.get();
    tickHandleNames_ = connectedSensorNames_;
    tickHandleGauges_ = gauges;
    tickHandleCache_ = outputCache_;
    tickHandles_.clear();
    tickHandles_.reserve(connectedSensorNames_.size());
    for (const QString& id : std::as_const(connectedSensorNames_))
        tickHandles_.append({id, gauges.value(id), outputCache_.value(id)});
}

// --- Alerts --------------------------------------------------------------------------------------------

void ControllerCore::checkForAlerts()
{
    if (!localPreferences_)
        return;
    // A copy: a modal alert below runs a loop in which the lists and the cache may change.
    const QStringList triggers = localPreferences_->alertTriggerSensorNames();
    for (const QString& id : triggers) {
        const auto entry = outputCache_.value(id);
        const auto gauge = entry ? entry->connectedGauge() : nullptr;
        // Gauges without a cache entry, disconnected or disabled, are not checked.
        if (!gauge || !gauge->isEnabled())
            continue;
        const double value = gauge->presentationValue(); // afresh, not the cached value
        // A missing value clears the alert state and raises nothing.
        if (value == TEVGauge::missingValue) {
            gauge->setAlertState(false);
            continue;
        }
        // Both comparisons are strict, so a value equal to a threshold raises nothing; the high
        // and low checks are independent.
        const bool high = gauge->isEnabledHighThresholdAlert() && value > gauge->highThreshold();
        if (high)
            raiseAlertForSensorWithIdentifier(id, value, true);
        const bool low = gauge->isEnabledLowThresholdAlert() && value < gauge->lowThreshold();
        if (low)
            raiseAlertForSensorWithIdentifier(id, value, false);
        gauge->setAlertState(high || low);
    }
}

bool ControllerCore::passesAlertHoldOff(const QString& identifier)
{
    // While the stored time is now or later, the alert is held off. Otherwise the next allowed
    // time is set to now plus kAlertHoldOff and the alert passes; a held-off call does not extend
    // the wait.
    const auto now = platform::monotonicNow();
    const auto pending = pendingAlerts_.constFind(identifier);
    if (pending != pendingAlerts_.cend() && pending.value() >= now)
        return false;
    pendingAlerts_.insert(identifier, now + platform::durationFromSeconds(kAlertHoldOff));
    return true;
}

// --- ControllerLookups ---------------------------------------------------------------------------------

std::shared_ptr<TEVGauge> ControllerCore::gaugeForUniversalSensorIdentifier(const QString& identifier) const
{
    // A null identifier, or one with no cache entry, gives no gauge.
    if (identifier.isNull())
        return nullptr;
    const auto entry = outputCache_.value(identifier);
    return entry ? entry->connectedGauge() : nullptr;
}

ControllerCore::ClientPtr ControllerCore::clientOfUniversalGaugeIdentifier(const QString& identifier, QString* sensor) const
{
    *sensor = identifier;
    QString serial;
    if (TEVGauge::getSensorIdentifier(sensor, &serial, identifier))
        return clientForSerialNumber(serial);
    return localClient_;
}

QByteArray ControllerCore::rawHistoryDataBetweenNowAndDate(const QDateTime& date, const QString& identifier, bool longTerm)
{
    if (identifier.isNull())
        return {};
    QString sensor;
    const ClientPtr client = clientOfUniversalGaugeIdentifier(identifier, &sensor);
    if (!client)
        return {};
    // This computer's histories are read at once; a remote computer gives only short-term ones.
    if (isLocal(client))
        return longTerm ? client->rawLongTermHistoryDataWithIdentifier(sensor, date)
                        : client->rawShortTermHistoryDataWithIdentifier(sensor, date);
    // A remote computer keeps its long-term histories; its short-term ones come when its thread has time.
    if (longTerm)
        return {};
    // Returns what was kept from earlier replies, which is empty until the first answer comes.
    return remoteShortTermHistories(client, {identifier}, {sensor}, date).value(0);
}

QList<QByteArray> ControllerCore::remoteShortTermHistories(const ClientPtr& client, const QStringList& identifiers,
                                                           const QStringList& sensors, const QDateTime& date)
{
    QStringList asked, askedSensors;
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        RemoteHistory& kept = remoteHistories_[identifiers.at(i)];
        // A fresh entry is used once: its flag is cleared and it is not asked for on this call. An
        // entry whose request is outstanding is not asked for again.
        if (std::exchange(kept.fresh, false) || kept.asked)
            continue;
        kept.asked = true;
        asked.append(identifiers.at(i));
        askedSensors.append(sensors.at(i));
    }
    if (!asked.isEmpty())
        client->requestRawShortTermHistoryData(askedSensors, date, [this, alive = std::weak_ptr<bool>(alive_), asked](const QList<QByteArray>& data) {
            if (const auto flag = alive.lock(); !flag || !*flag)
                return;
            for (qsizetype i = 0; i < asked.size(); ++i)
                remoteHistories_[asked.at(i)] = {data.value(i), false, true};
            // Many windows' data come one after another: one drawing for them all.
            const bool scheduled = !remoteHistoriesArrived_.isEmpty();
            for (const QString& identifier : asked)
                remoteHistoriesArrived_.insert(identifier);
            if (scheduled)
                return;
            Scheduler::shared()->afterSeconds(0, guarded([this] { remoteHistoryDataDidArrive(std::exchange(remoteHistoriesArrived_, {})); }));
        });
    QList<QByteArray> shown;
    shown.reserve(identifiers.size());
    for (const QString& identifier : identifiers)
        shown.append(remoteHistories_.value(identifier).data);
    return shown;
}

QList<QByteArray> ControllerCore::rawHistoriesBetweenNowAndDate(const QDateTime& date, const QStringList& identifiers,
                                                               bool longTerm)
{
    // The result lines up with the input. Null identifiers, unknown clients and remote long-term
    // ones stay empty.
    QList<QByteArray> histories(identifiers.size());
    // This computer's histories in one call into its capture thread; each remote computer's in one request.
    QStringList localSensors;
    QList<qsizetype> localAt;
    struct Remote {
        ClientPtr client;
        QStringList identifiers, sensors;
        QList<qsizetype> at;
    };
    std::vector<Remote> remotes;
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        const QString& identifier = identifiers.at(i);
        QString sensor;
        const ClientPtr client = identifier.isNull() ? nullptr : clientOfUniversalGaugeIdentifier(identifier, &sensor);
        if (!client)
            continue;
        if (!isLocal(client)) {
            if (longTerm)
                continue; // kept by the remote computer
            // Identifiers are grouped by client, keeping their input positions for the copy back.
            auto remote = std::find_if(remotes.begin(), remotes.end(), [&](const Remote& r) { return r.client == client; });
            if (remote == remotes.end())
                remote = remotes.insert(remotes.end(), Remote{client, {}, {}, {}});
            remote->identifiers.append(identifier);
            remote->sensors.append(sensor);
            remote->at.append(i);
            continue;
        }
        localSensors.append(sensor);
        localAt.append(i);
    }
    for (const Remote& remote : remotes) {
        const QList<QByteArray> shown = remoteShortTermHistories(remote.client, remote.identifiers, remote.sensors, date);
        for (qsizetype k = 0; k < remote.at.size(); ++k)
            histories[remote.at.at(k)] = shown.value(k);
    }
    // With no local identifiers the local client is not called.
    if (localSensors.isEmpty())
        return histories;
    const QList<QByteArray> fetched = localClient_->rawHistoryDataWithIdentifiers(localSensors, date, longTerm);
    // The smaller count bounds the copy, in case fewer histories come back than were asked for.
    for (qsizetype k = 0; k < std::min(fetched.size(), localAt.size()); ++k)
        histories[localAt.at(k)] = fetched.at(k);
    return histories;
}

double ControllerCore::historyTimeDeltaForUniversalGaugeIdentifier(const QString& identifier, bool longTerm)
{
    // A null identifier gives 1.0, and an identifier with no client gives 0.0.
    if (identifier.isNull())
        return 1.0;
    QString sensor;
    const ClientPtr client = clientOfUniversalGaugeIdentifier(identifier, &sensor);
    if (!client)
        return 0.0;
    return longTerm ? client->longTermHistoryTimeDeltaWithIdentifier(sensor)
                    : client->shortTermHistoryTimeDeltaWithIdentifier(sensor);
}

std::optional<QVariantMap> ControllerCore::knownMachineLimitsForConnectedClient(const ClientPtr& client)
{
    // A null client gives no limits.
    if (!client)
        return std::nullopt;
    return client->knownMachineLimits();
}
