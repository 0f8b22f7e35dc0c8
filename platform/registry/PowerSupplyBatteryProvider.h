#pragma once
// Registry provider for batteries from /sys/class/power_supply: one "AppleSmartBattery" entry per supply of
// type "Battery", its properties in that class's units (mV, signed mA, mAh, 0.1 K, packed date word) and
// its flags from the status and the mains supplies. Stateless; values are read on every property access.

#include "platform/foundation/Clock.h"
#include "platform/registry/LinuxIORegistry.h"

#include <memory>

namespace platform {

class PowerSupplyBatteryProvider final : public IORegistryProvider {
public:
    void addEntries(const HostRoot& root, IORegistry::Builder& builder) const override;
    std::optional<QByteArray> changeSignature(const HostRoot& root) const override;

    // The battery's properties read now from <root>/sys/class/power_supply/<name>; empty when the battery
    // is not present. Sysfs gives µV, µA, µAh, µWh, µW and 0.1 °C.
    static QVariantMap readProperties(const HostRoot& root, const QString& name);
};

// The provider's change signature of one host root, read again only when the supplies may have changed: on
// the live computer when the kernel announces a power-supply device event, elsewhere (a simulated
// computer's folder) when the folder, a supply's folder or its "present" file changes. Without either kind
// of notice, or when notices were lost, it is read at every call; on the live computer also at least every
// `recheckInterval` of the shared clock, should device events never come (a container that sees none).
// One thread at a time.
class PowerSupplyWatch {
public:
    static constexpr double recheckInterval = 30.0; // seconds

    explicit PowerSupplyWatch(std::shared_ptr<const HostRoot> root);
    ~PowerSupplyWatch();
    PowerSupplyWatch(const PowerSupplyWatch&) = delete;
    PowerSupplyWatch& operator=(const PowerSupplyWatch&) = delete;

    const std::shared_ptr<const HostRoot>& root() const { return root_; }
    // What PowerSupplyBatteryProvider::changeSignature answers now; empty when the folder cannot be listed.
    QByteArray signature();
    // Whether notices come (a kernel event socket or folder watches); false: every call reads.
    bool isNotified() const { return fd_ >= 0; }

    // Whether a kernel device-event message (NUL-separated "KEY=value" fields after an "action@path"
    // header) is one of a power supply's.
    static bool isPowerSupplyEvent(QByteArrayView message);

private:
    // Reads and forgets the notices waiting; true when one may tell of a change.
    bool drainNotices();
    void drainDeviceEvents(bool& changed);
    void drainFolderNotices(bool& changed);
    // The folder's watches, for its entries as listed.
    void watchFolder(const QStringList& names);

    std::shared_ptr<const HostRoot> root_;
    bool live_;
    int fd_ = -1;
    int folderWatch_ = -1; // folder notices only: the watch of the power-supply folder itself
    bool read_ = false;
    QByteArray signature_;
    Clock::Duration readAt_{};
};

} // namespace platform
