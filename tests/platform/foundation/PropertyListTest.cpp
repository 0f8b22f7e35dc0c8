/*
 * Tests the property-list reader and writer from PropertyList.h in both XML and binary formats,
 * using round trips, hand-built binary lists and hostile or mutated bytes. The helpers bplist,
 * arrayOf and sharedArray assemble binary lists byte by byte, so the tests can reach structures a
 * writer would never produce. roundTrip writes a value, reads it back, and checks that no error
 * came up and that the detected format matches. A read is judged by the value, error and format
 * fields of PlistReadResult. A failed read must leave value invalid and error non-empty, and
 * PlistLimits narrows what a read accepts.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Values.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSize>
#include <QXmlStreamReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using namespace platform;
using namespace platform::values;
using kelvaro::test::readFile;
using kelvaro::test::testDataPath;

namespace {

// Builds a UTC date from milliseconds since the Unix epoch, so expected dates carry no local
// offset and compare exactly with what a read returns.
QDateTime utc(qint64 msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC); }

// A binary property list from raw objects: object i gets offset table entry i.
QByteArray bplist(const QList<QByteArray>& objects, int refSize = 1, quint64 top = 0)
{
    // The binary magic and version come first; the 'unknown binary version' row below shows that
    // other leading bytes make the read fail.
    QByteArray bytes("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        // Each offset is recorded before its object is appended, so entry i points at the first
        // byte of object i, and the object references built below are these indices.
        offsets.append(quint64(bytes.size()));
        bytes += object;
    }
    // The offset table starts right after the last object; its position goes into the trailer's
    // last eight bytes.
    const quint64 table = quint64(bytes.size());
    for (quint64 offset : offsets) {
        char be[4];
        // Every offset is written as four big-endian bytes to match the offset width of 4 in the
        // trailer; refSize governs only the references inside objects.
        qToBigEndian<quint32>(quint32(offset), be);
        bytes.append(be, 4);
    }
    // The 32-byte trailer: bytes 6 and 7 give the offset and reference widths, then three
    // big-endian 64-bit fields give the object count, the top object index and the offset table
    // position.
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = char(refSize);
    qToBigEndian<quint64>(quint64(objects.size()), trailer.data() + 8);
    // top defaults to 0, so the first object is the root unless a test passes another index, as
    // the out-of-range row does with 3.
    qToBigEndian<quint64>(top, trailer.data() + 16);
    qToBigEndian<quint64>(table, trailer.data() + 24);
    return bytes + trailer;
}

// The low four bits of the marker hold the count, so this form fits at most 14 references. Each
// reference is one byte, so indices must stay below 256 and the list must use refSize 1.
QByteArray arrayOf(QList<int> refs)
{
    QByteArray object(1, char(0xA0 | refs.size()));
    for (int r : refs)
        object.append(char(r));
    return object;
}

// An array of `count` references to object `ref` (1-byte references).
QByteArray sharedArray(int count, int ref)
{
    // 0xAF says the count follows as an integer object, and 0x11 makes that integer two bytes
    // wide, so count may reach 65535.
    QByteArray object("\xaf\x11", 2);
    char be[2];
    qToBigEndian<quint16>(quint16(count), be);
    object.append(be, 2);
    // Every reference is the same byte, so all count entries point at one object; with count 1000
    // the array is 4 + 1000 bytes.
    return object + QByteArray(count, char(ref));
}

// Writes value in format, reads it straight back and returns the result. EXPECT does not stop the
// test, so on failure the caller still gets whatever value was read.
QVariant roundTrip(const QVariant& value, PlistFormat format)
{
    const QByteArray bytes = writePropertyList(value, format);
    EXPECT_FALSE(bytes.isNull());
    const PlistReadResult result = readPropertyList(bytes);
    // Streams the reader's message into the failure output, so a broken round trip says why.
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.format, format);
    return result.value;
}

} // namespace

// Puts one value of every kind into one dictionary and checks that both formats return it
// unchanged. The values include integer and real extremes, empty containers, non-ASCII keys and
// strings, and dates far from the present.
TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
    // 2^63 is the first value a signed 64-bit integer cannot hold, so it has to travel as
    // unsigned.
    const quint64 two63 = quint64(1) << 63;
    QVariantMap map;
    map["true"] = fromBool(true);
    map["false"] = fromBool(false);
    map["zero"] = fromSigned(0);
    map["minusOne"] = fromSigned(-1);
    map["int64Min"] = fromSigned(std::numeric_limits<qint64>::min());
    map["int64Max"] = fromSigned(std::numeric_limits<qint64>::max());
    map["two63"] = fromUnsigned(two63);
    map["uint64Max"] = fromUnsigned(std::numeric_limits<quint64>::max());
    map["tenth"] = fromReal(0.1);
    map["negativeReal"] = fromReal(-2.5);
    map["hugeReal"] = fromReal(1e300);
    map["denormal"] = fromReal(5e-324);
    map["integralReal"] = fromReal(3.0);
    map["infinity"] = fromReal(std::numeric_limits<double>::infinity());
    map["minusInfinity"] = fromReal(-std::numeric_limits<double>::infinity());
    // The test passes only if strictlyEqual counts a NaN as matching a NaN, since the two never
    // compare equal with ==.
    map["nan"] = fromReal(std::nan(""));
    map["text"] = fromString(QStringLiteral("Grüße, 温度 😀 <&> \"'"));
    map["spaces"] = fromString(QStringLiteral("  leading and trailing \t\n "));
    map["empty"] = fromString(QString(""));
    // The explicit length keeps the leading zero byte; the length-less constructor would stop
    // there and store nothing.
    map["bytes"] = fromData(QByteArray("\x00\x01\xff\x80 binary", 12));
    map["noBytes"] = fromData(QByteArray());
    map["date"] = fromDate(utc(1700000000000));
    map["before2001"] = fromDate(utc(915148800000));   // 1999-01-01
    map["before1932"] = fromDate(utc(-2208988800000)); // 1900-01-01, past libplist's 32-bit seconds
    map["after2069"] = fromDate(utc(4102444800000));   // 2100-01-01
    map["uid"] = QVariant::fromValue(PlistUid{7});
    // A UID just below 2^32; the test further down refuses 2^32 itself in binary.
    map["bigUid"] = QVariant::fromValue(PlistUid{0xfffffffeu});
    map["emptyArray"] = fromArray({});
    map["emptyDictionary"] = fromDictionary({});
    map["nested"] = fromArray({fromDictionary({{"ключ", fromArray({fromSigned(-5), fromUnsigned(two63 + 1)})}}),
        fromArray({fromArray({})})});
    map["übergröße"] = fromBool(true);

    // Both formats get the same map, and SCOPED_TRACE labels any loss with the format name.
    for (const PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        const QVariant back = roundTrip(fromDictionary(map), format);
        ASSERT_EQ(kindOf(back), Kind::Dictionary);
        const QVariantMap got = back.toMap();
        // QVariantMap keys come back sorted, so equal key lists show that no key was dropped,
        // added or changed by encoding.
        EXPECT_EQ(got.keys(), map.keys());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_TRUE(strictlyEqual(got.value(it.key()), it.value()));
            // For a UID the UID itself is compared, and the kind check below is skipped.
            if (it.value().metaType() == QMetaType::fromType<PlistUid>()) {
                EXPECT_EQ(got.value(it.key()).value<PlistUid>(), it.value().value<PlistUid>());
                continue;
            }
            // Signedness is kept where the format can keep it: values from 2^63 up come back unsigned.
            EXPECT_EQ(kindOf(got.value(it.key())), kindOf(it.value()));
        }
        // Checks inside the nesting that 2^63+1 stays unsigned and -5 stays a negative signed
        // value, so kinds survive more than one level down.
        const QVariantList nested = got.value("nested").toList();
        EXPECT_EQ(kindOf(nested[0].toMap().value("ключ").toList()[1]), Kind::Unsigned);
        EXPECT_EQ(nested[0].toMap().value("ключ").toList()[0].toLongLong(), -5);
    }
}

// A value written as unsigned but small enough for a signed 64-bit integer comes back signed in
// both formats.
TEST(PropertyList, SmallUnsignedValuesReadBackSigned)
{
    for (const PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        const QVariant back = roundTrip(fromArray({fromUnsigned(42)}), format);
        EXPECT_EQ(kindOf(back.toList().value(0)), Kind::Signed);
        EXPECT_EQ(back.toList().value(0).toLongLong(), 42);
    }
}

TEST(PropertyList, DatesKeepMillisecondsInBinaryAndSecondsInXml)
{
    // 978307200000 ms is the epoch of the binary date format; the shared-date case below reads 1.5
    // s after it as 978307201500. These dates lie half a second after that point, 1.25 s and 1 ms
    // before it, and far later, which tests rounding on both sides.
    const QDateTime dates[] = {utc(978307200500), utc(978307198750), utc(978307199999), utc(1234567890123)};
    for (const QDateTime& date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(roundTrip(fromDate(date), PlistFormat::Binary).toDateTime(), date);
        const QDateTime xml = roundTrip(fromDate(date), PlistFormat::Xml).toDateTime();
        EXPECT_EQ(xml.timeSpec(), Qt::UTC);
        // XML keeps whole seconds, cut down to the second the date lies in. For example
        // 978307198750 reads back as 978307198000, and 978307200500 as 978307200000.
        EXPECT_EQ(xml.toMSecsSinceEpoch(), date.toSecsSinceEpoch() * 1000); // the second the date lies in
    }
}

// The same entry point is given XML text and a hand-built binary list, and it must report which
// one it saw.
TEST(PropertyList, DetectsFormat)
{
    const PlistReadResult xml = readPropertyList(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><integer>-3</integer></plist>");
    EXPECT_EQ(xml.format, PlistFormat::Xml);
    EXPECT_EQ(xml.value.toLongLong(), -3);
    // 0x10 marks a one-byte integer, so the single object 0x10 0x05 is the integer 5, and as
    // object 0 it is the root.
    const PlistReadResult binary = readPropertyList(bplist({QByteArray("\x10\x05", 2)}));
    EXPECT_EQ(binary.format, PlistFormat::Binary);
    EXPECT_EQ(binary.value.toLongLong(), 5);
    EXPECT_TRUE(binary.error.isEmpty());
}

TEST(PropertyList, ReadsArchivesOfTheOriginalPlatform)
{
    // The archive's $top.root and the entries of NS.objects must come back as PlistUid values, not
    // as integers or dictionaries.
    const PlistReadResult xml = readPropertyList(readFile(testDataPath("archives/keyed/NSKeyedUnarchiver-ArrayTest.plist")));
    ASSERT_TRUE(xml.error.isEmpty()) << xml.error.toStdString();
    const QVariantMap top = xml.value.toMap();
    EXPECT_EQ(top.value("$archiver").toString(), "NSKeyedArchiver");
    EXPECT_EQ(kindOf(top.value("$version")), Kind::Signed);
    EXPECT_EQ(top.value("$top").toMap().value("root").value<PlistUid>(), PlistUid{1});
    const QVariantList objects = top.value("$objects").toList();
    ASSERT_EQ(objects.size(), 6);
    const QVariantList refs = objects[1].toMap().value("NS.objects").toList();
    ASSERT_EQ(refs.size(), 4);
    EXPECT_EQ(refs[0].value<PlistUid>(), PlistUid{2});
    EXPECT_EQ(refs[1].value<PlistUid>(), PlistUid{2});

    // The binary sample comes from the same test data directory that the mutation test below
    // sweeps.
    const PlistReadResult binary = readPropertyList(readFile(testDataPath("archives/keyed/macOS-10.14/NSSet-Numbers.archive")));
    ASSERT_TRUE(binary.error.isEmpty()) << binary.error.toStdString();
    EXPECT_EQ(binary.format, PlistFormat::Binary);
    const QVariantList numbers = binary.value.toMap().value("$objects").toList();
    ASSERT_EQ(numbers.size(), 8);
    EXPECT_EQ(numbers[2].toLongLong(), 3);
    EXPECT_EQ(numbers[1].toMap().value("$class").value<PlistUid>(), PlistUid{7});
}

TEST(PropertyList, RejectsBadInputWithAnError)
{
    // 600 nested arrays, which the 'XML nesting past the limit' row expects to exceed the default
    // depth limit.
    const QByteArray deepXml = "<plist>" + QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600) + "</plist>";
    // Two million opening tags with no closing ones; the read must end in an error, not a crash.
    const QByteArray veryDeepXml = "<plist>" + QByteArray("<array>").repeated(2000000) + "</plist>";
    // 600 nested arrays need 2-byte refs.
    QList<QByteArray> deepObjects;
    for (int i = 0; i < 600; ++i) {
        // 0xA1 is an array of one entry. With refSize 2 each reference is two big-endian bytes, so
        // object i refers to object i+1 and the chain is 600 arrays deep.
        QByteArray object("\xa1", 1);
        char be[2];
        qToBigEndian<quint16>(quint16(i + 1), be);
        object.append(be, 2);
        deepObjects.append(object);
    }
    // The true value at index 600 ends the chain; indices past 255 are why 2-byte references are
    // needed.
    deepObjects.append(QByteArray("\x09", 1));
    // Forty arrays of [next, next]: 2^40 values once libplist expands the shared references.
    QList<QByteArray> laughs;
    // Each array refers twice to the next one, so 41 objects stand for 2^40 leaves if references
    // are followed without sharing; the reader must refuse this rather than expand it.
    for (int i = 0; i < 40; ++i)
        laughs.append(arrayOf({i + 1, i + 1}));
    laughs.append(QByteArray("\x08", 1));

    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // In 'array longer than the file', 0xAF then 0x13 gives an 8-byte count near 2^60, far more
    // than the 10 bytes present. The shared-array row stands for a million leaves. The cycle rows
    // require a reference back to an object still being read to fail, not loop.
    const Row rows[] = {
        {"empty", QByteArray()},
        {"text", "hello"},
        {"unterminated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"unterminated XML string", "<plist><string>abc"},
        {"unknown XML element", "<plist><foo/></plist>"},
        {"XML without a value", "<plist></plist>"},
        {"unknown binary version", "bplist01" + QByteArray(40, '\0')},
        {"binary header only", "bplist00"},
        {"zero trailer", "bplist00" + QByteArray(40, '\0')},
        {"self-referencing array", bplist({arrayOf({0})})},
        {"two-object cycle", bplist({arrayOf({1}), arrayOf({0})})},
        {"reference out of range", bplist({arrayOf({5})})},
        {"top object out of range", bplist({QByteArray("\x08", 1)}, 1, 3)},
        {"array longer than the file", bplist({QByteArray("\xaf\x13\x0f\xff\xff\xff\xff\xff\xff\xff", 10)})},
        {"data longer than the file", bplist({QByteArray("\x4f\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)})},
        {"string longer than the file", bplist({QByteArray("\x6f\x10\x50", 3)})},
        {"unknown object type", bplist({QByteArray("\x70", 1)})},
        {"exponential sharing", bplist(laughs)},
        {"1000 references to an array of 1000 references", bplist({sharedArray(1000, 1), sharedArray(1000, 2), "\x08"})},
        {"ASCII dictionary key holding U+0000", bplist({"\xd1\x01\x02", QByteArray("\x53" "a\0b", 4), "\x08"})},
        {"UTF-16 dictionary key holding U+0000", bplist({"\xd1\x01\x02", QByteArray("\x62\0a\0\0", 5), "\x08"})},
        {"reproducer with U+0000 in a key", readFile(testDataPath("hostile/binary-plist-nul-in-key.bplist"))},
        {"binary nesting past the limit", bplist(deepObjects, 2)},
        {"XML nesting past the limit", deepXml},
        {"XML nesting that would overflow libplist's stack", veryDeepXml},
    };
    // Every row must fail cleanly, with no value and a non-empty message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlistReadResult result = readPropertyList(row.bytes);
        EXPECT_FALSE(result.value.isValid());
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(PropertyList, AppliesItsLimits)
{
    // Three arrays deep around one integer: maxDepth 3 accepts it and 2 refuses it, so depth
    // counts the containers and not the leaf.
    const QVariant nested = fromArray({fromArray({fromArray({fromSigned(1)})})});
    PlistLimits limits;
    limits.maxDepth = 3;
    for (const PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        const QByteArray bytes = writePropertyList(nested, format);
        EXPECT_TRUE(readPropertyList(bytes, limits).error.isEmpty());
        limits.maxDepth = 2;
        EXPECT_TRUE(readPropertyList(bytes, limits).error.contains("deeper"));
        // Restores the passing limit so the next format starts from the same setting.
        limits.maxDepth = 3;
    }
    PlistLimits small;
    small.maxInputBytes = 64;
    // A 100-character string written as binary is longer than 64 bytes, so the size limit refuses
    // it with a message saying 'larger'.
    const PlistReadResult big = readPropertyList(writePropertyList(fromString(QString(100, 'x')), PlistFormat::Binary), small);
    EXPECT_FALSE(big.value.isValid());
    EXPECT_TRUE(big.error.contains("larger"));

    PlistLimits few;
    few.maxValues = 3;
    // Called four because the array and its three items make four values, one past maxValues 3, so
    // containers count as values too.
    const QVariant four = fromArray({fromSigned(1), fromSigned(2), fromSigned(3)});
    for (const PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary})
        EXPECT_TRUE(readPropertyList(writePropertyList(four, format), few).error.contains("more than"));
}

// Reads every prefix of real archives and many randomly mutated copies, checking only that each
// read ends consistently.
TEST(PropertyList, TruncatedAndMutatedInputNeverCrashes)
{
    QList<QByteArray> samples;
    const QDir dir(testDataPath("archives/keyed/macOS-10.14"));
    for (const QString& name : dir.entryList({"*.archive"}))
        samples.append(readFile(dir.filePath(name)));
    samples.append(readFile(testDataPath("archives/keyed/NSKeyedUnarchiver-NotificationTest.plist")));
    samples.append(writePropertyList(fromDictionary({{"a", fromArray({fromDate(utc(0)), fromUnsigned(~quint64(0))})},
                                         {"b", fromData(QByteArray(300, 'x'))}}),
        PlistFormat::Binary));
    // More than 30 samples are required; with fewer, the test stops before the loops.
    ASSERT_GT(samples.size(), 30);

    // A fixed seed makes every run try the same mutations, so a failure can be reproduced.
    QRandomGenerator random(20240601);
    int decoded = 0;
    for (const QByteArray& sample : samples) {
        // Every prefix shorter than the sample is read, from empty up, and each must either decode
        // or report an error, never both or neither.
        for (qsizetype length = 0; length < sample.size(); ++length) {
            const PlistReadResult result = readPropertyList(sample.left(length));
            EXPECT_EQ(result.value.isValid(), result.error.isEmpty());
        }
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = sample;
            // One to four bytes are overwritten per round.
            const int flips = 1 + int(random.bounded(4));
            for (int i = 0; i < flips; ++i) {
                // Half of the mutations hit the trailer and offset table, where the structure lives.
                const qsizetype tail = std::min<qsizetype>(bytes.size(), 48);
                // tail is at most 48, or the whole buffer when it is shorter. bounded(n) returns 0
                // to n-1, so at lands either within the last tail bytes or anywhere in the buffer.
                const qsizetype at = random.bounded(2) ? bytes.size() - 1 - random.bounded(int(tail))
                                                       : random.bounded(int(bytes.size()));
                bytes[at] = char(random.bounded(256));
            }
            const PlistReadResult result = readPropertyList(bytes);
            EXPECT_EQ(result.value.isValid(), result.error.isEmpty());
            decoded += result.value.isValid() ? 1 : 0;
        }
    }
    // Counts mutated inputs that still decoded; zero would mean every mutation broke the
    // structure.
    EXPECT_GT(decoded, 0); // some mutations only change values
}

// Values a list cannot carry make both writers return a null QByteArray and log one 'cannot write'
// line each, hence the count of 2.
TEST(PropertyList, RefusesToWriteWhatItCannotCarry)
{
    struct Row {
        const char* name;
        QVariant value;
    };
    const Row rows[] = {
        {"invalid", QVariant()},
        {"nested invalid", fromArray({fromSigned(1), QVariant()})},
        {"string with NUL", fromString(QString("a") + QChar(0) + "b")},
        {"unsupported type", QVariant::fromValue(QSize(1, 2))},
        {"invalid date", QVariant(QDateTime())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is cleared for each row so the count sees only this row's two writes.
        kelvaro::test::log().clear();
        EXPECT_TRUE(writePropertyList(row.value, PlistFormat::Binary).isNull());
        EXPECT_TRUE(writePropertyList(row.value, PlistFormat::Xml).isNull());
        EXPECT_EQ(kelvaro::test::log().count("PropertyList: cannot write"), 2);
    }
    // XML holds four-digit years only; binary keeps the date.
    for (int year : {-500, 12000}) {
        SCOPED_TRACE(year);
        // A year of -500 or 12000 does not fit four digits, so XML writing fails, while binary
        // stores it and reads back an equal date.
        const QVariant date = fromDate(QDateTime(QDate(year, 6, 1), QTime(0, 0), Qt::UTC));
        EXPECT_TRUE(writePropertyList(date, PlistFormat::Xml).isNull());
        EXPECT_TRUE(strictlyEqual(readPropertyList(writePropertyList(date, PlistFormat::Binary)).value, date));
    }
    // libplist 2.2 would write such a UID as 0 in binary.
    const QVariant bigUid = QVariant::fromValue(PlistUid{quint64(1) << 32});
    EXPECT_TRUE(writePropertyList(bigUid, PlistFormat::Binary).isNull());
    EXPECT_EQ(readPropertyList(writePropertyList(bigUid, PlistFormat::Xml)).value.value<PlistUid>(), PlistUid{quint64(1) << 32});
}

TEST(PropertyList, SharedValuesAsWritersShareThemStillRead)
{
    // Like other writers, ours writes equal strings and numbers once and refers to them.
    QVariantList sensors;
    // 3000 dictionaries with equal keys and values, so a writer that shares equal objects stores
    // each string and the boolean once.
    for (int i = 0; i < 3000; ++i) {
        sensors.append(fromDictionary({{"temperatureSensorIdentifier", fromString("TC0P")},
                                       {"unitOfMeasurementDescription", fromString("degrees Celsius")},
                                       {"isAvailable", fromBool(true)}}));
    }
    // The 20000 copies of 7 likewise share one integer object, two reference bytes each.
    const QVariant value = fromArray({fromArray(sensors), fromArray(QVariantList(20000, fromSigned(7)))});
    const QByteArray written = writePropertyList(value, PlistFormat::Binary);
    const PlistReadResult read = readPropertyList(written);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_TRUE(strictlyEqual(read.value, value));
    // Each dictionary costs its header, six 2-byte references, its 4-byte offset and the 2-byte reference
    // to it: its keys and values are written once.
    EXPECT_LT(written.size(), 3000 * 19 + 20000 * 2 + 1024);
}

TEST(PropertyList, AValueReferredToFromSeveralPlacesReadsAlikeInEach)
{
    // [v, [v, v], v]: a value is read anew where it is met first, kept where it is met again.
    const auto be64 = [](auto value) {
        QByteArray bytes(8, '\0');
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        qToBigEndian<quint64>(bits, bytes.data());
        return bytes;
    };
    struct Case {
        const char* kind;
        QByteArray object;      // object 1, the shared one; objects from 3 on follow in `parts`
        QList<QByteArray> parts;
        QVariant expected;
    };
    // The date case marks an 8-byte date with 0x33, and 1.5 s after the format's epoch is
    // 978307201500 ms. In the container cases, the parts at index 3 and up are what object 1
    // refers to.
    const Case cases[] = {
        {"ASCII string", "\x55hello", {}, fromString("hello")},
        {"UTF-16 string", QByteArray("\x62\x00h\x00i", 5), {}, fromString("hi")},
        {"data", "\x43" "abc", {}, fromData("abc")},
        {"date", "\x33" + be64(1.5), {}, fromDate(utc(978307201500))},
        {"integer", QByteArray("\x10\x07", 2), {}, fromSigned(7)},
        {"real", "\x23" + be64(0.25), {}, fromReal(0.25)},
        {"boolean", "\x09", {}, fromBool(true)},
        {"UID", QByteArray("\x80\x05", 2), {}, QVariant::fromValue(PlistUid{5})},
        {"array", arrayOf({3}), {"\x51x"}, fromArray({fromString("x")})},
        {"dictionary", "\xd1\x03\x04", {"\x51k", QByteArray("\x10\x01", 2)}, fromDictionary({{"k", fromSigned(1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Object 0, the root, is [1, 2, 1], and object 2 is [1, 1], so object 1 is met four times:
        // first at top level, then twice inside, then at the end.
        const PlistReadResult read = readPropertyList(bplist(QList<QByteArray>{arrayOf({1, 2, 1}), c.object, arrayOf({1, 1})} + c.parts));
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        // The expected value repeats c.expected in every place, so a shared value read once and
        // reused must equal one read anew.
        EXPECT_TRUE(strictlyEqual(read.value, fromArray({c.expected, fromArray({c.expected, c.expected}), c.expected})));
    }
}

TEST(PropertyList, BinaryListsOfEveryReferenceWidthReadBack)
{
    // Past 2^8 and 2^16 objects, references and offsets take 2 and then 4 bytes.
    for (const int count : {200, 300, 70000}) {
        SCOPED_TRACE(count);
        QVariantList items;
        for (int i = 0; i < count; ++i) {
            // Odd items are integers scaled by 100003, which pass 2^32 near the top of the 70000
            // run. Each even item adds three objects: an array, a string and a real.
            items.append(i % 2 ? fromSigned(qint64(i) * 100003) : fromArray({fromString(QStringLiteral("n%1").arg(i)), fromReal(i / 4.0)}));
        }
        const QVariant value = fromDictionary({{"items", fromArray(items)}, {"last", fromSigned(-1)}});
        const PlistReadResult read = readPropertyList(writePropertyList(value, PlistFormat::Binary));
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_TRUE(strictlyEqual(read.value, value));
    }
    // Text outside ASCII is written as UTF-16; a lone surrogate, which no reader takes, as U+FFFD.
    const QVariant text = fromArray({fromString(QStringLiteral("Grüße 😀")), fromString(QString(QChar(0xd800)) + "x")});
    const QVariantList back = readPropertyList(writePropertyList(text, PlistFormat::Binary)).value.toList();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].toString(), QStringLiteral("Grüße 😀"));
    EXPECT_EQ(back[1].toString(), QString(QChar::ReplacementCharacter) + "x");
}

TEST(PropertyList, XmlOutputHoldsOnlyWhatXmlParsersAccept)
{
    // A character outside the basic plane, held as a surrogate pair, must pass through unchanged,
    // unlike a lone surrogate.
    const QString pair = QString::fromUcs4(U"\U0001F321");
    struct Row {
        QString written;
        QString readBack;
    };
    const QChar r(QChar::ReplacementCharacter);
    // The writer turns C0 controls other than tab and newline, U+FFFE, U+FFFF and unpaired
    // surrogates into U+FFFD. Tab, newline, DEL and a whole surrogate pair pass unchanged.
    const Row rows[] = {
        {QStringLiteral("serial\x01"), QStringLiteral("serial") + r},
        {QStringLiteral("a\x1b[2Jb\x7f"), "a" + QString(r) + "[2Jb\x7f"},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF) + "x", QString(r) + r + "x"},
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00), QString(r) + "x" + r},
        {"tab\tline\n" + pair + r, "tab\tline\n" + pair + r},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written.toStdString());
        // The text serves both as the key and as a string value, so both writing paths are
        // checked.
        const QVariant value = fromDictionary({{row.written, fromArray({fromString(row.written)})}});
        const QByteArray xml = writePropertyList(value, PlistFormat::Xml);
        // A separate parser reads the whole output; any character it rejects sets hasError.
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        const QVariantMap back = readPropertyList(xml).value.toMap();
        EXPECT_EQ(back.keys(), QStringList{row.readBack});
        EXPECT_EQ(back.value(row.readBack).toList().value(0).toString(), row.readBack);
    }
    // Binary lists keep control characters.
    const QVariant control = fromDictionary({{"a\x01", fromString("\x1b\x7f")}});
    EXPECT_TRUE(strictlyEqual(readPropertyList(writePropertyList(control, PlistFormat::Binary)).value, control));
}

// libplist 2.2 reads an XML integer with strtoull and negates it afterwards, so values beyond 64 bits,
// fractions and octal-looking texts would read as other numbers. Each is refused; sound ones read exactly.
TEST(PropertyList, XmlIntegersReadExactlyOrNotAtAll)
{
    struct Row {
        const char* text;
        std::optional<QVariant> value; // nothing: refused
    };
    // Refused: overflow on either side, fractions, exponents, inner spaces, doubled signs, a bare
    // 0x, leading zeros such as 010 and 08, and a comment splitting the number. Accepted: the
    // exact 64-bit extremes, surrounding whitespace, a plus sign, and signed hex, so -0x10 reads
    // as -16.
    const Row rows[] = {
        {"-99999999999999999999", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.5", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {"010", std::nullopt},
        {"08", std::nullopt},
        {"", std::nullopt},
        {"- 5", std::nullopt},
        {"--5", std::nullopt},
        {"5 6", std::nullopt},
        {"1e3", std::nullopt},
        {"0x", std::nullopt},
        {"5<!-- five -->", std::nullopt},
        {"-9223372036854775808", fromSigned(std::numeric_limits<qint64>::min())},
        {"9223372036854775807", fromSigned(std::numeric_limits<qint64>::max())},
        {"18446744073709551615", fromUnsigned(std::numeric_limits<quint64>::max())},
        {" +42\n", fromSigned(42)},
        {"-0x10", fromSigned(-16)},
        {"0", fromSigned(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>n</key><integer>") + row.text
                               + "</integer></dict></plist>";
        const PlistReadResult result = readPropertyList(xml);
        // An expected value means the read must succeed with an equal value of the same kind, so
        // 18446744073709551615 comes back unsigned and 9223372036854775807 signed.
        if (row.value) {
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            const QVariant n = result.value.toMap().value(QStringLiteral("n"));
            EXPECT_TRUE(strictlyEqual(n, *row.value));
            EXPECT_EQ(kindOf(n), kindOf(*row.value));
        } else {
            EXPECT_FALSE(result.value.isValid());
            EXPECT_FALSE(result.error.isEmpty());
        }
    }
    // An empty integer element inside an array is refused too.
    EXPECT_FALSE(readPropertyList("<plist><array><integer/></array></plist>").value.isValid());
    // The binary 16-byte form holds 64 bits; anything in its upper half is beyond them.
    const QByteArray wide = QByteArray("\x14", 1) + QByteArray("\0\0\0\0\0\0\0\x01", 8) + QByteArray(8, '\0');
    EXPECT_FALSE(readPropertyList(bplist({wide})).value.isValid());
    // Zero upper half and an all-ones lower half make 2^64-1, which reads back as unsigned.
    const QByteArray top = QByteArray("\x14", 1) + QByteArray(8, '\0') + QByteArray(8, '\xff');
    const QVariant topValue = readPropertyList(bplist({top})).value;
    EXPECT_EQ(kindOf(topValue), Kind::Unsigned);
    EXPECT_EQ(toUnsigned(topValue), std::numeric_limits<quint64>::max());
}

TEST(PropertyList, XmlTextIsReadAsXmlMeansIt)
{
    struct Row {
        const char* what;
        const char* xml;
        std::optional<QVariant> value; // nothing: refused
    };
    // In XML a UID is a one-key CF$UID dictionary holding an integer; with a string there it stays
    // a plain dictionary. &nbsp; is not predefined in XML, so it is refused. Of two equal keys the
    // later one wins unless refuseDuplicateKeys is set.
    const Row rows[] = {
        {"references", "<plist><string>a &lt;b&gt; &amp; &quot;c&apos; &#233;&#x20AC;</string></plist>",
         fromString(QStringLiteral("a <b> & \"c' \u00e9\u20ac"))},
        {"CDATA and a comment", "<plist><string><![CDATA[<raw> & ]]><!-- gone -->x</string></plist>", fromString("<raw> & x")},
        {"document type and instruction", "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"><true/></plist>",
         fromBool(true)},
        {"empty containers and text", "<plist><array><dict/><array/><string/><data></data></array></plist>",
         fromArray({fromDictionary({}), fromArray({}), fromString(""), fromData(QByteArray())})},
        {"base64 over lines", "<plist><data>\n\tAAEC\n\tAw==\n</data></plist>", fromData(QByteArray("\0\1\2\3", 4))},
        {"a UID as XML writes one", "<plist><dict><key>CF$UID</key><integer>7</integer></dict></plist>", QVariant::fromValue(PlistUid{7})},
        {"CF$UID with a string is a dictionary", "<plist><dict><key>CF$UID</key><string>7</string></dict></plist>",
         fromDictionary({{"CF$UID", fromString("7")}})},
        {"the later of two equal keys", "<plist><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict></plist>",
         fromDictionary({{"a", fromSigned(2)}})},
        {"a date to the second", "<plist><date>2001-01-01T00:00:05Z</date></plist>", fromDate(QDateTime::fromSecsSinceEpoch(978307205, Qt::UTC))},
        {"an unknown reference", "<plist><string>&nbsp;</string></plist>", std::nullopt},
        {"a reference to U+0000", "<plist><string>&#0;</string></plist>", std::nullopt},
        {"an element inside a string", "<plist><string>a<b/></string></plist>", std::nullopt},
        {"a value without its key", "<plist><dict><integer>1</integer></dict></plist>", std::nullopt},
        {"a key without its value", "<plist><dict><key>a</key></dict></plist>", std::nullopt},
        {"a mismatched end", "<plist><array><true/></dict></plist>", std::nullopt},
        {"a date that is none", "<plist><date>yesterday</date></plist>", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PlistReadResult result = readPropertyList(row.xml);
        if (row.value) {
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            EXPECT_TRUE(strictlyEqual(result.value, *row.value));
        } else {
            EXPECT_FALSE(result.value.isValid());
            EXPECT_FALSE(result.error.isEmpty());
        }
    }
    // Asked to, a reader refuses a key given twice and says where.
    PlistLimits strict;
    // With this set, the duplicate A in the second inner dictionary fails the whole read.
    strict.refuseDuplicateKeys = true;
    const PlistReadResult twice = readPropertyList(
        "<plist><dict><key>Registry</key><array><dict/><dict><key>A</key><true/><key>A</key><false/></dict></array></dict></plist>", strict);
    EXPECT_FALSE(twice.value.isValid());
    // The message gives the path from the root: key Registry, array index 1, then key A.
    EXPECT_EQ(twice.error, QStringLiteral("Registry[1].A: key given twice"));
}
