/*
 * Copies a gauge's value and text into an output cache entry once per tick, so every output reads
 * the same value. It also keeps which gauge the copy came from.
 */
#include "app/model/OutputCacheEntry.h"

#include "app/model/TEVGauge.h"

void OutputCacheEntry::cacheCurrentValueFromGauge(const std::shared_ptr<TEVGauge>& gauge)
{
    // Uses the shared environment of this moment, so a gauge's cached text is reused while unit,
    // bundle and locale stay unchanged.
    cacheCurrentValueFromGauge(gauge, TEVGauge::presentationEnvironment());
}

void OutputCacheEntry::cacheCurrentValueFromGauge(const std::shared_ptr<TEVGauge>& gauge,
                                                  const TEVGauge::PresentationEnvironment& environment)
{
    if (!gauge || !gauge->isReadyAndConnected())
        return;
    if (connectedGauge_ != gauge)
        connectedGauge_ = gauge;
    // The gauge writes its text straight into the entry and returns the number.
    value_ = gauge->currentPresentation(&stringRepresentation_, environment);
}

QString OutputCacheEntry::description() const
{
    // Built piecewise: a text holding '%' must not be read as a format.
    return QStringLiteral("value: ") + QString::asprintf("%g", value_) + QStringLiteral(", spoken value: ")
         + QString::asprintf("%g", lastSpokenValue_) + QStringLiteral(", text representation: '") + stringRepresentation_
         + QStringLiteral("', gauge: ") + QString::asprintf("%p", static_cast<const void*>(connectedGauge_.get()))
         + QStringLiteral("\n");
}
