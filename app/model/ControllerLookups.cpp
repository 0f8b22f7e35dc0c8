/*
 * Falls back to the gauge's machine name only when the computer name is null, not merely empty.
 */
#include "app/model/ControllerLookups.h"

#include "app/model/TEVGauge.h"

QString ControllerLookups::computerNameOrMachineNameOfGauge(const TEVGauge& gauge) const
{
    const QString name = computerNameOfGauge(gauge);
    return name.isNull() ? gauge.machineName() : name;
}
