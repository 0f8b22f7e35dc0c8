/*
 * Implements the remote acquisition protocol by turning each operation into one service invocation
 * and unboxing its reply. The constructor registers the vended class and the reply classes, both
 * taken from the shared selector table, and sizes the input buffer. Each accessor goes through
 * call(), which looks up its operation's row and hands it to perform(); perform() builds the
 * invocation with invocationOf and waits on resultOfInvocation. performAll builds a batch the same
 * way. A reply that does not convert to the expected kind gives the fallback passed to value_or,
 * or a null object.
 */
#include "acquisition/TEVRemoteKelvaroClient.h"

#include "acquisition/TEVAcquisitionDispatch.h"
#include "acquisition/TEVSensorHistory.h"
#include "acquisition/TEVServiceInvocation.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"

namespace values = platform::values;
using K = AcquisitionValueKind;
using O = AcquisitionOperation;

namespace {

// A reply that holds no object, or holds an object of another class, gives null because the
// dynamic cast fails.
template <class T>
std::shared_ptr<T> objectOf(const QVariant& value)
{
    return std::dynamic_pointer_cast<T>(values::toObject(value));
}

// An absent or non-array reply becomes an empty list, so callers simply iterate over nothing.
QVariantList arrayOf(const QVariant& value)
{
    return values::toArray(value).value_or(QVariantList());
}

} // namespace

TEVRemoteKelvaroClient::TEVRemoteKelvaroClient()
{
    // Every operation of the protocol table is one the local core answers.
    setVendedObjectClass(VendedObjectClass{QStringLiteral("TEVDataAcquisitionCore"), [](const QString& selector) {
                                               // The selector is accepted only when the protocol
                                               // table has a row for it.
                                               return acquisitionselectors::find(selector) != nullptr;
                                           }});
    // 2097152 bytes, which is 2 MiB, bounds the connection's input buffer.
    setInputBufferSize(InputBufferSize);
    QStringList classes;
    // Each object class named by a row is added once, in table order. Rows without a class and
    // classes starting with "NS" are left out.
    for (const AcquisitionSelector& row : acquisitionselectors::table) {
        if (row.objectClass && !QLatin1String(row.objectClass).startsWith(QLatin1String("NS"))
            && !classes.contains(QLatin1String(row.objectClass)))
            classes.append(QLatin1String(row.objectClass));
    }
    setAllowedReplyClasses(classes); // a list of sensor descriptions holds such objects inside an array
}

std::shared_ptr<TEVRemoteKelvaroClient> TEVRemoteKelvaroClient::createWithNetService(const platform::NetService& service)
{
    return makeWithNetService<TEVRemoteKelvaroClient>(service);
}

std::shared_ptr<TEVRemoteKelvaroClient> TEVRemoteKelvaroClient::createWithHostSpecifier(const QString& host, quint64 port)
{
    return makeWithHostSpecifier<TEVRemoteKelvaroClient>(host, port);
}

namespace {

// Builds the invocation for one row. Object rows expect their own class, other rows that return
// something expect "NSNumber", and rows without a result leave the expected class null.
std::shared_ptr<TEVServiceInvocation> invocationOf(const AcquisitionSelector& row, const QVariantList& arguments)
{
    QString expected;
    if (row.result == K::Object)
        expected = QLatin1String(row.objectClass);
    else if (row.result != K::None)
        expected = QStringLiteral("NSNumber");
    auto invocation = TEVServiceInvocation::invocation(row.name(), expected);
    // Exactly argumentCount() arguments are boxed by the row's kinds. Extra caller arguments are
    // ignored, and a missing one is boxed from the invalid QVariant that value(i) returns.
    for (int i = 0; i < row.argumentCount(); ++i)
        invocation->addArgument(acquisitiondispatch::box(row.arguments[i], arguments.value(i)));
    return invocation;
}

} // namespace

QVariant TEVRemoteKelvaroClient::perform(const AcquisitionSelector& row, const QVariantList& arguments)
{
    return resultOfInvocation(invocationOf(row, arguments));
}

// Invocations are built in the order of calls, so the i-th result belongs to the i-th call.
QList<std::optional<QVariant>> TEVRemoteKelvaroClient::performAll(const QList<Call>& calls, int inFlight)
{
    QList<std::shared_ptr<TEVServiceInvocation>> invocations;
    invocations.reserve(calls.size());
    for (const Call& call : calls)
        invocations.append(invocationOf(acquisitionselectors::of(call.operation), call.arguments));
    return resultsOfInvocations(invocations, inFlight);
}

// The const accessors reach the non-const perform() through this cast.
QVariant TEVRemoteKelvaroClient::call(AcquisitionOperation operation, const QVariantList& arguments) const
{
    return const_cast<TEVRemoteKelvaroClient*>(this)->perform(acquisitionselectors::of(operation), arguments);
}

bool TEVRemoteKelvaroClient::isRemote() const
{
    // This is the pattern of every accessor below. A failed call or a reply of another kind
    // answers the value_or fallback, here false.
    return values::toBool(call(O::IsRemote)).value_or(false);
}

quint64 TEVRemoteKelvaroClient::versionCode() const
{
    return values::toUnsigned(call(O::VersionCode)).value_or(0);
}

QString TEVRemoteKelvaroClient::hostName() const
{
    return values::toString(call(O::HostName)).value_or(QString());
}

bool TEVRemoteKelvaroClient::isLowAccessRatePolicyRecommended() const
{
    return values::toBool(call(O::IsLowAccessRatePolicyRecommended)).value_or(false);
}

void TEVRemoteKelvaroClient::setSMCAccessPolicy(qint64 policy)
{
    // The setters send their arguments and drop whatever the reply holds.
    call(O::SetSMCAccessPolicy, {values::fromSigned(policy)});
}

void TEVRemoteKelvaroClient::setSMARTUpdateInterval(double interval, quint64 saverInterval)
{
    call(O::SetSMARTUpdateIntervalSaverInterval, {values::fromReal(interval), values::fromUnsigned(saverInterval)});
}

void TEVRemoteKelvaroClient::setLongTermHistoryUpdateInterval(double seconds)
{
    call(O::SetLongTermHistoryUpdateInterval, {values::fromReal(seconds)});
}

void TEVRemoteKelvaroClient::setHistoryAutosaveTimeInterval(quint64 minutes)
{
    call(O::SetHistoryAutosaveTimeInterval, {values::fromUnsigned(minutes)});
}

bool TEVRemoteKelvaroClient::saveLongTermHistoryBuffers()
{
    return values::toBool(call(O::SaveLongTermHistoryBuffers)).value_or(false);
}

quint64 TEVRemoteKelvaroClient::numberOfAvailableSensors() const
{
    return values::toUnsigned(call(O::NumberOfAvailableSensors)).value_or(0);
}

void TEVRemoteKelvaroClient::disableLocalAccess(bool, const QString&) {}

QStringList TEVRemoteKelvaroClient::availableSensorIdentifiers() const
{
    QStringList identifiers;
    // Non-string items are skipped one by one, so the list can be shorter than the reply.
    for (const QVariant& item : arrayOf(call(O::AvailableSensorIdentifiers))) {
        if (auto identifier = values::toString(item))
            identifiers.append(*identifier);
    }
    return identifiers;
}

std::shared_ptr<TEVSensorDescription> TEVRemoteKelvaroClient::sensorDescriptionForIdentifier(const QString& identifier) const
{
    // Null when the reply is not a TEVSensorDescription.
    return objectOf<TEVSensorDescription>(call(O::SensorDescriptionForIdentifier, {values::fromString(identifier)}));
}

std::shared_ptr<TEVSensorValueConverter>
TEVRemoteKelvaroClient::sensorValueConverterForIdentifier(const QString& identifier) const
{
    return objectOf<TEVSensorValueConverter>(call(O::SensorValueConverterForIdentifier, {values::fromString(identifier)}));
}

QVariantMap TEVRemoteKelvaroClient::currentRawValues()
{
    return values::toDictionary(call(O::CurrentRawValues)).value_or(QVariantMap());
}

std::shared_ptr<TEVSensorHistory> TEVRemoteKelvaroClient::longTermSensorHistoryWithIdentifier(const QString& identifier) const
{
    return objectOf<TEVSensorHistory>(call(O::LongTermSensorHistoryWithIdentifier, {values::fromString(identifier)}));
}

quint64 TEVRemoteKelvaroClient::sensorHistoryUpdateCount() const
{
    return values::toUnsigned(call(O::SensorHistoryUpdateCount)).value_or(0);
}

std::shared_ptr<const TEVMachineInfo> TEVRemoteKelvaroClient::machineInfo() const
{
    return objectOf<TEVMachineInfo>(call(O::MachineInfo));
}

QByteArray TEVRemoteKelvaroClient::dataForMachinePresentationIcon() const
{
    return values::toData(call(O::DataForMachinePresentationIcon)).value_or(QByteArray());
}

QString TEVRemoteKelvaroClient::smcVersion() const
{
    return values::toString(call(O::SmcVersion)).value_or(QString());
}

std::optional<QVariantList> TEVRemoteKelvaroClient::systemManagementDescription() const
{
    // Unlike blockStorageDeviceDescriptions, this keeps the optional, so a caller can tell a reply
    // that is not an array from an empty array.
    return values::toArray(call(O::SystemManagementDescription));
}

qint64 TEVRemoteKelvaroClient::liveDiskSpindownValue() const
{
    return values::toSigned(call(O::LiveDiskSpindownValue)).value_or(0);
}

std::optional<QVariantMap> TEVRemoteKelvaroClient::knownMachineLimits() const
{
    return values::toDictionary(call(O::KnownMachineLimits));
}

QVariantList TEVRemoteKelvaroClient::blockStorageDeviceDescriptions() const
{
    return arrayOf(call(O::BlockStorageDeviceDescriptions));
}

QList<std::shared_ptr<TEVSensorDescription>> TEVRemoteKelvaroClient::completeListOfSensorDescriptions() const
{
    QList<std::shared_ptr<TEVSensorDescription>> descriptions;
    // Items that are not sensor descriptions are dropped rather than failing the whole list.
    for (const QVariant& item : arrayOf(call(O::CompleteListOfSensorDescriptions))) {
        if (auto description = objectOf<TEVSensorDescription>(item))
            descriptions.append(description);
    }
    return descriptions;
}

quint64 TEVRemoteKelvaroClient::numberOfAvailableBatteryUnits() const
{
    return values::toUnsigned(call(O::NumberOfAvailableBatteryUnits)).value_or(0);
}

std::optional<QVariantMap> TEVRemoteKelvaroClient::batteryReadoutsAtIndex(quint64 index) const
{
    return values::toDictionary(call(O::BatteryReadoutsAtIndex, {values::fromUnsigned(index)}));
}

QVariantList TEVRemoteKelvaroClient::displayDescriptions() const
{
    return arrayOf(call(O::DisplayDescriptions));
}

double TEVRemoteKelvaroClient::smartUpdateInterval() const
{
    return values::toReal(call(O::SmartUpdateInterval)).value_or(0.0);
}

double TEVRemoteKelvaroClient::longTermUpdateInterval() const
{
    return values::toReal(call(O::LongTermUpdateInterval)).value_or(0.0);
}

quint64 TEVRemoteKelvaroClient::autosaveTimeInterval() const
{
    return values::toUnsigned(call(O::AutosaveTimeInterval)).value_or(0);
}

void TEVRemoteKelvaroClient::rescanForSensors()
{
    call(O::RescanForSensors);
}

void TEVRemoteKelvaroClient::simulateFailure()
{
    call(O::SimulateFailure);
}

void TEVRemoteKelvaroClient::connectionLogWithFormat(TEVRemoteCommandConnection&, const QString&) {}
