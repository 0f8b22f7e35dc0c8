// Archive throughput: keyed encode/decode of one long-term history and of a preference-like dictionary, and
// the sequential history file (200 histories of 10080 slots), the target being well under 50 ms each way.

#include "acquisition/TEVSensorHistory.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/SequentialArchiver.h"
#include "platform/foundation/SequentialUnarchiver.h"
#include "platform/foundation/Values.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace platform;

namespace {

// Builds a long-term history of 10080 slots whose values step by 31 from seed × 7919 and wrap at
// 6553600. For seed 1 they run from 7919 to 7919 + 10079 × 31 = 320368. Even for seed 199 the top
// value is 1575881 + 312449 = 1888330, so no slot wraps and every value stays positive.
std::shared_ptr<TEVSensorHistory> longTermHistory(int seed)
{
    auto h = TEVSensorHistory::create(10080, 60.0);
    // Fill without a clock: discarding advances the ring, then every slot is overwritten in place.
    for (int i = 0; i < 10080; ++i)
        h->setPresentRawValue((seed * 7919 + i * 31) % 6553600);
    // The caller takes shared ownership; historyFile keeps 200 of these alive at once.
    return h;
}

// Gives 200 keys, "Key0" to "Key199", that cycle through four kinds of value by i % 4, 50 of each.
// Each key is a string, a signed integer i × 1000 (i = 5 gives 5000), a real i / 3, or a nested
// three-entry dictionary.
QVariantMap preferenceDictionary()
{
    QVariantMap map;
    for (int i = 0; i < 200; ++i) {
        const QString key = QStringLiteral("Key%1").arg(i);
        switch (i % 4) {
        case 0: map.insert(key, values::fromString(QStringLiteral("value number %1").arg(i))); break;
        case 1: map.insert(key, values::fromSigned(i * 1000)); break;
        case 2: map.insert(key, values::fromReal(i / 3.0)); break;
        default:
            map.insert(key, values::fromDictionary({{"Name", values::fromString(QStringLiteral("n%1").arg(i))},
                                {"Enabled", values::fromBool(i % 2 == 0)},
                                {"Low", values::fromReal(10.5)}}));
        }
    }
    return map;
}

// Puts the 200 histories under zero-padded names: arg(i, 3, 10, '0') turns 7 into "SMC.T007". Each
// history is seeded by its own index so that no two are alike. The result is a root map with a
// single machine entry whose value is that sensor dictionary.
QVariantMap historyFile()
{
    QVariantMap sensors;
    for (int i = 0; i < 200; ++i)
        sensors.insert(QStringLiteral("SMC.T%1").arg(i, 3, 10, QLatin1Char('0')), values::fromObject(longTermHistory(i)));
    return {{"C02ABCDEFGH", values::fromDictionary(sensors)}};
}

// Only the decodes of archives holding histories pass these options; the dictionary decode uses
// default-constructed ones.
UnarchiveOptions historyOptions()
{
    UnarchiveOptions options;
    options.allowedClasses = {QStringLiteral("TEVSensorHistory")};
    return options;
}

void KeyedEncodeHistory(benchmark::State& state)
{
    // The value is built once before the loop, so only encoding is timed. DoNotOptimize keeps the
    // unused archive from being optimised away.
    const QVariant h = values::fromObject(longTermHistory(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyedArchiver::archivedDataWithRootObject(h));
}
BENCHMARK(KeyedEncodeHistory)->Unit(benchmark::kMillisecond);

void KeyedDecodeHistory(benchmark::State& state)
{
    // The archive is made outside the timed loop. An invalid decode result marks the run as failed
    // instead of silently timing a failing path.
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(values::fromObject(longTermHistory(1)));
    const UnarchiveOptions options = historyOptions();
    for (auto _ : state)
        if (!KeyedUnarchiver::unarchiveObjectWithData(data, options).isValid())
            state.SkipWithError("decode failed");
}
BENCHMARK(KeyedDecodeHistory)->Unit(benchmark::kMillisecond);

void KeyedEncodeDictionary(benchmark::State& state)
{
    // The map converts implicitly to a QVariant root.
    const QVariant map = preferenceDictionary();
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyedArchiver::archivedDataWithRootObject(map));
}
BENCHMARK(KeyedEncodeDictionary)->Unit(benchmark::kMillisecond);

void KeyedDecodeDictionary(benchmark::State& state)
{
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(preferenceDictionary());
    for (auto _ : state)
        if (!KeyedUnarchiver::unarchiveObjectWithData(data, {}).isValid())
            state.SkipWithError("decode failed");
}
BENCHMARK(KeyedDecodeDictionary)->Unit(benchmark::kMillisecond);

// One tick's reply of a remote computer: 100 raw values under their sensor names, decoded as the invocation
// client decodes it.
void KeyedDecodeRawValuesReply(benchmark::State& state)
{
    // Keys run from "smc.T000" to "smc.T099", holding values 40000 to 40099.
    QVariantMap readings;
    for (int s = 0; s < 100; ++s)
        readings.insert(QStringLiteral("smc.T%1").arg(s, 3, 10, QLatin1Char('0')), values::fromSigned(40000 + s));
    const QByteArray reply = KeyedArchiver::archivedDataWithRootObject(values::fromDictionary(readings));
    for (auto _ : state) {
        // Unlike unarchiveObjectWithData, this opens the archive and asks for the "root" key
        // itself. A null unarchiver yields an invalid root, so it is reported as a failure too.
        const auto unarchiver = KeyedUnarchiver::create(reply);
        const QVariant root = unarchiver ? unarchiver->decodeObjectForKey(QStringLiteral("root")) : QVariant();
        if (!root.isValid())
            state.SkipWithError("decode failed");
    }
}
// Timed in microseconds because the reply is small next to the history archives.
BENCHMARK(KeyedDecodeRawValuesReply)->Unit(benchmark::kMicrosecond);

void SequentialEncodeHistoryFile(benchmark::State& state)
{
    const QVariant file = historyFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(SequentialArchiver::archivedDataWithRootObject(file));
}
BENCHMARK(SequentialEncodeHistoryFile)->Unit(benchmark::kMillisecond);

void SequentialDecodeHistoryFile(benchmark::State& state)
{
    // The sequential archive of all 200 histories is built once. Its size goes into the "bytes"
    // counter so that the speed can be read against the data volume.
    const QByteArray data = SequentialArchiver::archivedDataWithRootObject(historyFile());
    const UnarchiveOptions options = historyOptions();
    state.counters["bytes"] = double(data.size());
    for (auto _ : state)
        if (!SequentialUnarchiver::unarchiveObjectWithData(data, options).isValid())
            state.SkipWithError("decode failed");
}
BENCHMARK(SequentialDecodeHistoryFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
