#pragma once
// TEVSensorSource: what a gauge asks of the monitoring client of its computer: the computer's identity and,
// per sensor, its description, value converter and last raw value. TEVMonitoringClient implements it;
// the calls are made on the main thread.

#include <QString>

#include <QtGlobal>

#include <memory>

class TEVSensorDescription;
class TEVSensorValueConverter;

class TEVSensorSource {
public:
    virtual ~TEVSensorSource() = default;

    // Null until the computer reported its serial number ("." escaped as "\D", "\" as "\\").
    virtual QString clientIdentification() const = 0;
    virtual QString machineSerialNumber() = 0;
    virtual QString machineName() = 0;
    // Null when the sensor is not known.
    virtual std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& identifier) = 0;
    virtual std::shared_ptr<TEVSensorValueConverter> sensorValueConverterForIdentifier(const QString& identifier) = 0;
    // -1 when there is none.
    virtual qint64 cachedRawValueWithIdentifier(const QString& identifier) = 0;

    // Where one sensor's raw value sits in the source's value table, found once by identifier and then read
    // by index. A table laid out anew (a rescan, a new capture thread) takes a generation no table of any
    // source had before, so a handle found in an older table, or in another source's, is found again.
    struct RawValueHandle {
        quint64 generation = 0; // 0: not found yet
        qsizetype slot = -1;    // -1: not in that table
    };
    // What cachedRawValueWithIdentifier answers for `identifier`, read through `handle`, which belongs to that
    // identifier and is found again when out of date. Sources without a table look the identifier up.
    virtual qint64 cachedRawValueWithHandle(RawValueHandle& handle, const QString& identifier)
    {
        Q_UNUSED(handle);
        return cachedRawValueWithIdentifier(identifier);
    }
    virtual void disableLocalAccess(bool disable, const QString& identifier) = 0;

protected:
    TEVSensorSource() = default;
    TEVSensorSource(const TEVSensorSource&) = default;
    TEVSensorSource& operator=(const TEVSensorSource&) = default;
};
