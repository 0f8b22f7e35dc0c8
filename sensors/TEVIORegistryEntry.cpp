/*
 * Wraps I/O Registry entries for the sensors. The static lookups take the given registry or the
 * current one, query it, and wrap each returned handle into a shared TEVIORegistryEntry. Every
 * property read goes through value(). It answers from a snapshot's frozen map if there is one,
 * else from this handle's reading in the thread's ReadingScope, else from the live entry.
 * liveProperties() is the only place a reading is recorded: the first full read of a handle inside
 * a scope is appended so later reads reuse it. The typed readers convert that one QVariant and
 * fall back to fixed absent results.
 */
#include "sensors/TEVIORegistryEntry.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Values.h"

#include <QStringDecoder>

namespace values = platform::values;

namespace {

TEVIORegistryEntry::Registry registryOrCurrent(TEVIORegistryEntry::Registry registry)
{
    return registry ? std::move(registry) : platform::IORegistry::current();
}

TEVIORegistryEntry::EntryList wrap(const std::vector<platform::IORegistry::EntryRef>& entries)
{
    TEVIORegistryEntry::EntryList result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        // createWithIOKitHandle gives null for a null handle, so such entries are dropped and the
        // list can be shorter than `entries`.
        if (auto wrapper = TEVIORegistryEntry::createWithIOKitHandle(entry))
            result.push_back(std::move(wrapper));
    }
    return result;
}

} // namespace

std::optional<TEVIORegistryEntry::EntryList> TEVIORegistryEntry::serviceObjectsMatchingName(const QString& className,
                                                                                            Registry registry)
{
    if (className.isEmpty())
        return std::nullopt;
    return wrap(registryOrCurrent(std::move(registry))->matchingClass(className));
}

std::optional<TEVIORegistryEntry::EntryList>
TEVIORegistryEntry::serviceObjectsContainingPropertyWithKey(const QString& key, Registry registry)
{
    if (key.isEmpty())
        return std::nullopt;
    const auto current = registryOrCurrent(std::move(registry));
    auto entries = current->entriesWithProperty(key);
    // The recursive walk starts below the root.
    std::erase(entries, current->root());
    return wrap(entries);
}

std::shared_ptr<TEVIORegistryEntry> TEVIORegistryEntry::registryEntryInPlane(const QString& plane,
                                                                             const QString& absolutePath,
                                                                             Registry registry)
{
    if (plane.isEmpty() || absolutePath.isEmpty())
        return nullptr;
    return createWithIOKitHandle(
        registryOrCurrent(std::move(registry))->entryFromPath(plane + QLatin1Char(':') + absolutePath));
}

std::shared_ptr<TEVIORegistryEntry> TEVIORegistryEntry::createWithIOKitHandle(Handle handle)
{
    if (!handle)
        return nullptr;
    return std::make_shared<TEVIORegistryEntry>(std::move(handle));
}

std::shared_ptr<TEVIORegistryEntry> TEVIORegistryEntry::parentServiceEntry() const
{
    return handle_ ? createWithIOKitHandle(handle_->parent()) : nullptr;
}

std::shared_ptr<TEVIORegistryEntry> TEVIORegistryEntry::childServiceEntry() const
{
    return handle_ ? createWithIOKitHandle(handle_->firstChild()) : nullptr;
}

QString TEVIORegistryEntry::driverClassName() const
{
    // Walks from this entry up through parents until parent() is null. The first entry with a
    // bundle identifier decides, so a non-string "IOClass" there gives an empty string rather than
    // continuing upward.
    for (Handle entry = handle_; entry; entry = entry->parent()) {
        if (entry->hasProperty(QStringLiteral("CFBundleIdentifier")))
            return values::toString(entry->property(QStringLiteral("IOClass"))).value_or(QString());
    }
    return {};
}

std::shared_ptr<TEVIORegistryEntry> TEVIORegistryEntry::snapshot() const
{
    // The copy shares the handle. With no handle and no snapshot, properties() is nullopt, so the
    // copy still reads as no entry; a snapshot of a snapshot copies the frozen map.
    auto copy = std::make_shared<TEVIORegistryEntry>(handle_);
    copy->frozen_ = properties();
    return copy;
}

QVariant TEVIORegistryEntry::value(const QString& name) const
{
    // A snapshot answers from its map alone, even when its handle could be read live.
    if (frozen_)
        return frozen_->value(name);
    if (!handle_)
        return {};
    // A source may answer one property for less than all of them: only a reading already made is reused.
    if (const Readings* readings = ReadingScope::current()) {
        for (const auto& [entry, reading] : readings->entries) {
            if (entry == handle_)
                return reading.value(name);
        }
    }
    return handle_->property(name);
}

std::optional<QVariantMap> TEVIORegistryEntry::properties() const
{
    if (frozen_)
        return frozen_;
    if (!handle_)
        return std::nullopt;
    return liveProperties();
}

QVariantMap TEVIORegistryEntry::liveProperties() const
{
    Readings* const readings = ReadingScope::current();
    if (!readings)
        return handle_->properties();
    for (const auto& [entry, reading] : readings->entries) {
        if (entry == handle_)
            return reading;
    }
    // The list is searched linearly, so each handle is read at most once per scope. The newly
    // stored map is returned by copy.
    return readings->entries.emplace_back(handle_, handle_->properties()).second;
}

bool TEVIORegistryEntry::hasValueWithName(const QString& name) const
{
    return value(name).isValid();
}

QString TEVIORegistryEntry::stringValueWithName(const QString& name) const
{
    const QVariant property = value(name);
    if (const auto text = values::toString(property))
        return text->isNull() ? QString(QLatin1String("")) : *text;
    const auto data = values::toData(property);
    if (!data)
        return {};
    // Data is cut at its first NUL: bytes "abc\0xyz" decode as "abc".
    const qsizetype end = data->indexOf('\0');
    const QByteArray bytes = end < 0 ? *data : data->left(end);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Invalid UTF-8 gives null rather than text with replacement characters.
    if (decoder.hasError())
        return {};
    return text.isNull() ? QString(QLatin1String("")) : text;
}

qint64 TEVIORegistryEntry::integerValueWithName(const QString& name) const
{
    const QVariant property = value(name);
    // Booleans are turned away before isNumber is asked. A value toSigned cannot give also yields
    // -1, so a stored -1 looks the same as none.
    if (values::kindOf(property) == values::Kind::Bool || !values::isNumber(property))
        return -1;
    return values::toSigned(property).value_or(-1);
}

bool TEVIORegistryEntry::boolValueWithName(const QString& name) const
{
    const QVariant property = value(name);
    return values::kindOf(property) == values::Kind::Bool && property.toBool();
}

std::optional<QVariantList> TEVIORegistryEntry::arrayValueWithName(const QString& name) const
{
    return values::toArray(value(name));
}

QString TEVIORegistryEntry::description() const
{
    const auto all = properties();
    // "(null)" appears only when there is neither a handle nor a frozen map.
    return QStringLiteral("TEVIORegistryEntry: ")
        + (all ? platform::describePropertyList(values::fromDictionary(*all)) : QStringLiteral("(null)"))
        + QLatin1Char('\n');
}
