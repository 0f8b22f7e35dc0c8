// The SMBIOS sheet: every text conversion, the presentable records, the groups rebuilt from a structure list,
// and the real tables of tests/data/smbios decoded and presented without garbage.

#include "windows/info/SMBIOSSheetController.h"

#include "framework/CDP.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVSMBIOSInfo.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QDialog>
#include <QTabWidget>
#include <QScrollBar>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QtEndian>

#include <gtest/gtest.h>

namespace values = platform::values;
using Sheet = SMBIOSSheetController;

namespace {

// Binary units as quint64, so products such as 0x7FFEull * kMiB or 128 * kGiB stay exact past 32
// bits of bytes.
constexpr quint64 kKiB = 1024;
constexpr quint64 kMiB = 1024 * kKiB;
constexpr quint64 kGiB = 1024 * kMiB;

// Expected size texts come from the program's own memory formatter, so each case checks only the
// byte count decoded (0x8001 must give 65536 bytes), not how the text is worded.
QString memory(quint64 bytes) { return CDP::displayTextForMemorySize(bytes); }

// Builds one list entry in the shape setManagementRecords takes: the SMBIOS type number under
// TypeCode and the decoded fields as a map under Contents.
QVariantMap structure(quint64 type, const QVariantMap& contents)
{
    return {{QStringLiteral("TypeCode"), values::fromUnsigned(type)}, {QStringLiteral("Contents"), contents}};
}

// Numbers enter records through values::fromUnsigned, so fields passed through unconverted
// (CPUCoreCount, MemoryDataWidth) can be compared with the same call.
QVariant u(quint64 v) { return values::fromUnsigned(v); }

} // namespace

// Each case pairs a converter's result with the text it must give; the zero and 0xFFFF sentinels
// and bit 15, which switches the unit, are where these converters branch.
TEST(SMBIOSTexts, NumericConversions)
{
    struct Case {
        QString actual;
        QString expected;
    };
    // Shown for a zero count, a zero MHz value and a 0/0 width, instead of a "0".
    const QString notSpecified = QStringLiteral("- not specified -");
    // A size code of zero means an empty socket in either unit: 0x8000 is bit 15 with no units and
    // counts as zero too.
    const QString empty = QStringLiteral("Empty Socket");
    // "Unknown" covers 0xFFFF in either width, a total narrower than the data (32 against 64 would
    // leave minus 32 ECC bits) and an SRAM code with no bit set.
    const QString unknown = QStringLiteral("Unknown");
    // Worked sizes: cache 0x8001 has bit 15, so 1 unit of 64 KiB is 65536 bytes; 0x0200 is 512
    // KiB; 0xFFFF keeps 0x7FFF units of 64 KiB. Memory 0x8400 is 0x400 KiB = 1 MiB and 0x2000 is
    // 8192 MiB = 8 GiB. Only 0x7FFF reads the extended size, in MiB with bit 31 masked, so
    // 0x80000000|131072 gives 128 GiB; without one it stays 0x7FFF MiB, and 0x2000 ignores an
    // extended 65536.
    const Case cases[] = {
        {Sheet::presentableStringForSMBIOSCount(0), notSpecified},
        {Sheet::presentableStringForSMBIOSCount(2), QStringLiteral("2")},
        {Sheet::localizedStringForMHzSpecification(0), notSpecified},
        {Sheet::localizedStringForMHzSpecification(2400), CDP::displayTextForFrequency(2'400'000'000u)},
        // Cache sizes in 1 KiB or (bit 15) 64 KiB units.
        {Sheet::localizedStringForCacheSizeCode(0x8001), memory(65536)},
        {Sheet::localizedStringForCacheSizeCode(0x0200), memory(524288)},
        {Sheet::localizedStringForCacheSizeCode(0x0000), empty},
        {Sheet::localizedStringForCacheSizeCode(0x8000), empty},
        {Sheet::localizedStringForCacheSizeCode(0xFFFF), memory(0x7FFF * 65536ull)},
        // Memory sizes in 1 MiB or (bit 15) 1 KiB units.
        {Sheet::localizedStringForMemorySizeCode(0x2000), memory(8 * kGiB)},
        {Sheet::localizedStringForMemorySizeCode(0x8400), memory(1 * kMiB)},
        {Sheet::localizedStringForMemorySizeCode(0x0000), empty},
        {Sheet::localizedStringForMemorySizeCode(0xFFFF), unknown},
        // Just under 32 GiB needs more than 32 bits of bytes.
        {Sheet::localizedStringForMemorySizeCode(0x7FFE), memory(0x7FFEull * kMiB)},
        // 32 GiB and more live in the extended size (MiB, bit 31 reserved).
        {Sheet::localizedStringForMemorySizeCode(0x7FFF, 32768), memory(32 * kGiB)},
        {Sheet::localizedStringForMemorySizeCode(0x7FFF, 0x80000000u | 131072), memory(128 * kGiB)},
        {Sheet::localizedStringForMemorySizeCode(0x7FFF), memory(0x7FFFull * kMiB)},
        {Sheet::localizedStringForMemorySizeCode(0x2000, 65536), memory(8 * kGiB)},
        {Sheet::localizedStringForMemoryTotalWidth(72, 64), QStringLiteral("64 data bits, 8 ECC bits")},
        {Sheet::localizedStringForMemoryTotalWidth(64, 64), QStringLiteral("64 data bits, 0 ECC bits")},
        {Sheet::localizedStringForMemoryTotalWidth(0xFFFF, 64), unknown},
        {Sheet::localizedStringForMemoryTotalWidth(64, 0xFFFF), unknown},
        {Sheet::localizedStringForMemoryTotalWidth(0, 0), notSpecified},
        // A total narrower than the data would underflow.
        {Sheet::localizedStringForMemoryTotalWidth(32, 64), unknown},
        {Sheet::localizedStringForMemoryTotalWidth(0, 64), unknown},
        {Sheet::localizedStringForSRAMTypeCode(0x0024), QStringLiteral("Non-Burst, Synchronous")},
        {Sheet::localizedStringForSRAMTypeCode(0x0000), unknown},
        {Sheet::localizedStringForSRAMTypeCode(0xFF80), QString()},
        {Sheet::localizedStringForSRAMTypeCode(0x007F),
         QStringLiteral("Other, Unknown, Non-Burst, Burst, Pipeline Burst, Synchronous, Asynchronous")},
        {Sheet::presentableStringForCPUID(0xBFEBFBFF000306A9ull), QStringLiteral("A9:06:03:00:FF:FB:EB:BF")},
        {Sheet::presentableStringForCPUID(0), QStringLiteral("00:00:00:00:00:00:00:00")},
    };
    // Cases carry no names, so a failure reports its index counted from zero. SRAM bits are named
    // from bit 0 upward (0x0024 sets bits 2 and 5: Non-Burst, Synchronous; 0xFF80 sets none of
    // bits 0–6 and yields a null text), and a CPUID word prints its bytes from the least
    // significant, so 0xBFEBFBFF000306A9 begins with A9.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// The UUID text reverses the bytes of each of the first three groups and prints the last eight as
// read, with hyphens after the first three groups only: bytes 00 11 22 33 become 33221100.
TEST(SMBIOSTexts, UUIDInTheSMBIOSByteOrderWithThreeHyphens)
{
    // Byte i is i * 0x11 (0x00, 0x11, up to 15 * 0x11 = 0xFF), so every byte's hex shows its
    // position and any reordering is visible.
    QByteArray ascending;
    for (int i = 0; i < 16; ++i)
        ascending.append(char(i * 0x11));
    struct Case {
        QByteArray bytes;
        QString expected; // null: no text
    };
    // A length other than 16 (15, 17, none) gives no text, and so do sixteen equal 0x00 or 0xFF
    // bytes; one 01 byte at the end is enough to print.
    const Case cases[] = {
        {ascending, QStringLiteral("33221100-5544-7766-8899AABBCCDDEEFF")},
        {ascending.left(15), QString()},
        {ascending + '\x01', QString()},
        {QByteArray(), QString()},
        {QByteArray(16, '\x00'), QString()},
        {QByteArray(16, '\xFF'), QString()},
        {QByteArray(15, '\x00') + '\x01', QStringLiteral("00000000-0000-0000-0000000000000001")},
    };
    for (const Case& c : cases) {
        const QString text = Sheet::presentableStringForSMBIOSUUIDData(c.bytes);
        EXPECT_EQ(text, c.expected) << c.bytes.toHex().constData();
        // QString compares a null and an empty string as equal, so the text check alone would pass
        // an empty result where no text is expected.
        EXPECT_EQ(text.isNull(), c.expected.isNull());
    }
}

TEST(SMBIOSTexts, CodeTables)
{
    using Lookup = QString (*)(quint8);
    // Every code table shares the signature QString(quint8), so one case list mixes the lookups
    // through a function pointer.
    struct Case {
        Lookup lookup;
        quint8 code;
        const char* expected;
    };
    // Gaps inside a table (connector 35, slot 0xB7, memory types 21 and 31) and codes past its end
    // (cache type 6, associativity 15, form factor 16) all give "Unknown"; device codes have their
    // high status bit ignored, so 0x85 and 0x05 are both Ethernet while 0x80 is type 0.
    const Case cases[] = {
        {Sheet::localizedStringForCacheTypeCode, 5, "Unified"},
        {Sheet::localizedStringForCacheTypeCode, 2, "Unknown"},
        {Sheet::localizedStringForCacheTypeCode, 6, "Unknown"},
        {Sheet::localizedStringForECCTypeCode, 6, "Multi-bit ECC"},
        {Sheet::localizedStringForECCTypeCode, 0, "Unknown"},
        {Sheet::localizedStringForAssociativityCode, 14, "20-way Set-Associative"},
        {Sheet::localizedStringForAssociativityCode, 15, "Unknown"},
        {Sheet::localizedStringForConnectorTypeCode, 0, "No connector"},
        {Sheet::localizedStringForConnectorTypeCode, 34, "SAS/SATA plug receptacle"},
        {Sheet::localizedStringForConnectorTypeCode, 164, "PC-98 Full"},
        {Sheet::localizedStringForConnectorTypeCode, 255, "Other Connector"},
        {Sheet::localizedStringForConnectorTypeCode, 35, "Unknown"},
        {Sheet::localizedStringForPortTypeCode, 0, "None"},
        {Sheet::localizedStringForPortTypeCode, 33, "SAS"},
        {Sheet::localizedStringForPortTypeCode, 161, "8251 FIFO Compatible"},
        {Sheet::localizedStringForPortTypeCode, 255, "Other Port"},
        {Sheet::localizedStringForSlotTypeCode, 0xA5, "PCI Express"},
        {Sheet::localizedStringForSlotTypeCode, 0xB6, "PCI Express Gen 3 x16"},
        {Sheet::localizedStringForSlotTypeCode, 0xBD, "PCI Express Gen 4 x16"},
        {Sheet::localizedStringForSlotTypeCode, 0xC3, "PCI Express Gen 5 x16"},
        {Sheet::localizedStringForSlotTypeCode, 0x14, "Unknown"},
        {Sheet::localizedStringForSlotTypeCode, 0xB7, "Unknown"},
        {Sheet::localizedStringForSlotBusWidthCode, 14, "32x or x32"},
        {Sheet::localizedStringForSlotBusWidthCode, 2, "Unknown"},
        {Sheet::localizedStringForSlotLengthCode, 4, "Long"},
        {Sheet::localizedStringForSlotLengthCode, 5, "Unknown"},
        // The status bit does not change the type.
        {Sheet::localizedStringForDeviceTypeOrStatusCode, 0x85, "Ethernet"},
        {Sheet::localizedStringForDeviceTypeOrStatusCode, 0x05, "Ethernet"},
        {Sheet::localizedStringForDeviceTypeOrStatusCode, 0x8A, "SAS Interface"},
        {Sheet::localizedStringForDeviceTypeOrStatusCode, 0x80, "Unknown"},
        {Sheet::localizedStringForMemoryFormFactorCode, 13, "SODIMM"},
        {Sheet::localizedStringForMemoryFormFactorCode, 15, "FB-DIMM"},
        {Sheet::localizedStringForMemoryFormFactorCode, 16, "Unknown"},
        {Sheet::localizedStringForMemoryTypeCode, 24, "DDR3"},
        {Sheet::localizedStringForMemoryTypeCode, 25, "FBD2"},
        {Sheet::localizedStringForMemoryTypeCode, 21, "Unknown"},
        {Sheet::localizedStringForMemoryTypeCode, 26, "DDR4"},
        {Sheet::localizedStringForMemoryTypeCode, 29, "LPDDR3"},
        {Sheet::localizedStringForMemoryTypeCode, 34, "DDR5"},
        {Sheet::localizedStringForMemoryTypeCode, 31, "Unknown"},
    };
    // The code is printed as an int because a quint8 would stream as a character.
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(c.code), QLatin1String(c.expected)) << "code " << int(c.code);
}

// Each presentable record converts only its own coded fields, passes every other key through
// unchanged, and adds no key that the input lacks.
TEST(SMBIOSRecords, ConvertTheirCodedFieldsAndKeepTheRest)
{
    // In a processor record the empty AssetTag and Version are dropped while the empty CPUSocket
    // stays; 2600 MHz becomes a frequency text and a 0 maximum clock shows as not specified.
    const QVariantMap processor = Sheet::presentableRecordForProcessorRecord(
        {{"AssetTag", ""}, {"SerialNumber", "To Be Filled"}, {"Version", ""}, {"CPUSocket", ""},
         {"CPUCurrentClockMHz", u(2600)}, {"CPUMaximumClockMHz", u(0)}, {"CPUIdentification", u(0xBFEBFBFF000306A9ull)},
         {"CPUCoreCount", u(4)}});
    EXPECT_FALSE(processor.contains("AssetTag"));
    EXPECT_FALSE(processor.contains("Version"));
    EXPECT_EQ(processor.value("CPUSocket"), QString()) << "only the generic strings go";
    EXPECT_EQ(processor.value("SerialNumber"), QStringLiteral("To Be Filled"));
    EXPECT_EQ(processor.value("CPUCurrentClockMHz"), CDP::displayTextForFrequency(2'600'000'000u));
    EXPECT_EQ(processor.value("CPUMaximumClockMHz"), QStringLiteral("- not specified -"));
    EXPECT_EQ(processor.value("CPUIdentification"), QStringLiteral("A9:06:03:00:FF:FB:EB:BF"));
    // The core count has no converter, so it still equals the unsigned value that went in.
    EXPECT_EQ(processor.value("CPUCoreCount"), u(4));
    EXPECT_FALSE(processor.contains("CPUExternalClockMHz")) << "a field the record lacks is not invented";

    // MemorySize 0x7FFF defers to the extended size, here 65536 MiB = 64 GiB; a total width of 72
    // over 64 data bits leaves 8 ECC bits, and type 26 is DDR4.
    const QVariantMap memoryDevice = Sheet::presentableRecordForMemoryDeviceRecord(
        {{"AssetTag", ""}, {"MemoryTotalWidth", u(72)}, {"MemoryDataWidth", u(64)}, {"MemorySize", u(0x7FFF)},
         {"MemoryExtendedSize", u(65536)}, {"MemoryFormFactor", u(9)}, {"MemoryType", u(26)}, {"MemorySpeedMHz", u(3200)}});
    EXPECT_EQ(memoryDevice.value("AssetTag"), QString()) << "empty strings of other records stay";
    EXPECT_EQ(memoryDevice.value("MemoryTotalWidth"), QStringLiteral("64 data bits, 8 ECC bits"));
    // The data width stays a raw number; the total width text already carries it.
    EXPECT_EQ(memoryDevice.value("MemoryDataWidth"), u(64));
    EXPECT_EQ(memoryDevice.value("MemorySize"), memory(64 * kGiB));
    EXPECT_EQ(memoryDevice.value("MemoryFormFactor"), QStringLiteral("DIMM"));
    EXPECT_EQ(memoryDevice.value("MemoryType"), QStringLiteral("DDR4"));
    EXPECT_EQ(memoryDevice.value("MemorySpeedMHz"), CDP::displayTextForFrequency(3'200'000'000u));

    // A short record: one width only, no size.
    const QVariantMap shortDevice = Sheet::presentableRecordForMemoryDeviceRecord({{"MemoryDataWidth", u(64)}});
    // With no total width the data width alone is dropped too, and no size text is made when
    // MemorySize is missing.
    EXPECT_FALSE(shortDevice.contains("MemoryDataWidth"));
    EXPECT_FALSE(shortDevice.contains("MemoryTotalWidth"));
    EXPECT_FALSE(shortDevice.contains("MemorySize"));

    // Only the current size is converted (0x8001 becomes 64 KiB) while CacheMaximumSize comes back
    // as the raw 0x8001; SRAM 0x20 is bit 5 alone, associativity 7 is 8-way and a 0 ns access time
    // shows as not specified.
    const QVariantMap cache = Sheet::presentableRecordForCacheRecord(
        {{"CacheCurrentSize", u(0x8001)}, {"CacheMaximumSize", u(0x8001)}, {"CacheCurrentSRAMType", u(0x20)},
         {"CacheType", u(5)}, {"CacheECCType", u(6)}, {"CacheAccessTimeNS", u(0)}, {"CacheAssociativity", u(7)}});
    EXPECT_EQ(cache.value("CacheCurrentSize"), memory(65536));
    EXPECT_EQ(cache.value("CacheMaximumSize"), u(0x8001));
    EXPECT_EQ(cache.value("CacheCurrentSRAMType"), QStringLiteral("Synchronous"));
    EXPECT_EQ(cache.value("CacheType"), QStringLiteral("Unified"));
    EXPECT_EQ(cache.value("CacheECCType"), QStringLiteral("Multi-bit ECC"));
    EXPECT_EQ(cache.value("CacheAccessTimeNS"), QStringLiteral("- not specified -"));
    EXPECT_EQ(cache.value("CacheAssociativity"), QStringLiteral("8-way Set-Associative"));

    // FirmwareSize is taken as a byte count with no unit code: 8 MiB in, an 8 MiB text out.
    EXPECT_EQ(Sheet::presentableRecordForFirmwareRecord({{"FirmwareSize", u(8 * kMiB)}}).value("FirmwareSize"), memory(8 * kMiB));
    // Enclosure numbers go through the count converter: a height of 0 is not specified and 2 power
    // cords become the text "2", not a number.
    const QVariantMap enclosure = Sheet::presentableRecordForEnclosureRecord({{"Height", u(0)}, {"PowerCords", u(2)}});
    EXPECT_EQ(enclosure.value("Height"), QStringLiteral("- not specified -"));
    EXPECT_EQ(enclosure.value("PowerCords"), QStringLiteral("2"));
    const QVariantMap port = Sheet::presentableRecordForConnectorRecord(
        {{"PortInternalConnector", u(0)}, {"PortExternalConnector", u(18)}, {"PortType", u(16)}});
    EXPECT_EQ(port.value("PortInternalConnector"), QStringLiteral("No connector"));
    EXPECT_EQ(port.value("PortExternalConnector"), QStringLiteral("Access Bus (USB)"));
    EXPECT_EQ(port.value("PortType"), QStringLiteral("USB"));
    // Slot type 0xA8, bus width 10 and length 3 read as PCI Express x4, "4x or x4" and Short.
    const QVariantMap slot = Sheet::presentableRecordForSlotRecord({{"SlotType", u(0xA8)}, {"SlotBusWidth", u(10)}, {"SlotLength", u(3)}});
    EXPECT_EQ(slot.value("SlotType"), QStringLiteral("PCI Express x4"));
    EXPECT_EQ(slot.value("SlotBusWidth"), QStringLiteral("4x or x4"));
    EXPECT_EQ(slot.value("SlotLength"), QStringLiteral("Short"));
    // 0x83 has the status bit set; the remaining type bits alone name Video.
    EXPECT_EQ(Sheet::presentableRecordForDeviceRecord({{"TypeAndStatus", u(0x83)}}).value("TypeAndStatus"), QStringLiteral("Video"));

    // An all-zero 16-byte value, a 3-byte value and an absent value each remove the SystemUUID key
    // rather than leave an empty text.
    for (const QVariant& uuid : {QVariant(QByteArray(16, '\0')), QVariant(QByteArray(3, 'x')), QVariant()})
        EXPECT_FALSE(Sheet::presentableRecordForComputerRecord({{"SystemUUID", uuid}}).contains("SystemUUID"));
    EXPECT_EQ(Sheet::presentableRecordForComputerRecord({{"SystemUUID", QByteArray(15, '\0') + '\x01'}}).value("SystemUUID"),
              QStringLiteral("00000000-0000-0000-0000000000000001"));
}

// Each call replaces every group from its list: a single description keeps the last structure of
// its type, repeated types collect in list order, and entries that are not maps or have no
// Contents are passed over.
TEST(SMBIOSSheet, RebuildsEveryGroupFromEachList)
{
    Sheet sheet;
    // Types as the sheet groups them here: 0 firmware, 1 computer, 2 mainboard, 3 enclosure, 4
    // processors, 7 caches, 12 jumpers, 17 memory devices.
    const QVariantList first = {
        structure(1, {{"Manufacturer", "First"}}),
        structure(1, {{"Manufacturer", "Second"}}),
        structure(2, {{"SerialNumber", "BOARD"}, {"BoardType", u(10)}}),
        structure(4, {{"CPUSocket", "CPU 1"}}),
        structure(4, {{"CPUSocket", "CPU 2"}}),
        structure(7, {{"CacheSocketType", "L1"}}),
        structure(12, {{"JumperOrSwitchList", QVariantList{"J1", "J2"}}, {"StringCount", u(2)}}),
        structure(17, {{"MemorySize", u(0x2000)}}),
        structure(127, {{"StructureName", "*** End of Table ***"}}),
        {QVariantMap{{"TypeCode", u(3)}}}, // undecodable: no contents
        QVariant(QStringLiteral("not a structure")),
    };
    sheet.setManagementRecords(first);
    ASSERT_TRUE(sheet.computerDescription());
    // The two type 1 entries both fill the computer description; the later one is what stays.
    EXPECT_EQ(sheet.computerDescription()->value("Manufacturer"), QStringLiteral("Second"));
    EXPECT_EQ(sheet.mainboardDescription()->value("BoardType"), u(10)) << "the board record stays as it came";
    // The only type 3 entry has no Contents, so no enclosure description is made from it.
    EXPECT_FALSE(sheet.enclosureDescription());
    EXPECT_FALSE(sheet.firmwareDescription());
    ASSERT_EQ(sheet.processors().size(), 2);
    EXPECT_EQ(sheet.processors()[1].value("CPUSocket"), QStringLiteral("CPU 2"));
    // With rows present the first processor and cache row start selected; an emptied group reports
    // -1 instead.
    EXPECT_EQ(sheet.selectedProcessorRow(), 0);
    EXPECT_EQ(sheet.selectedCacheRow(), 0);
    // A type 12 entry listing J1 and J2 becomes two records, one name each under the same key, and
    // its StringCount is not carried into them.
    EXPECT_EQ(sheet.jumpers(), (QList<QVariantMap>{{{"JumperOrSwitchList", "J1"}}, {{"JumperOrSwitchList", "J2"}}}));
    // Memory size 0x2000 MiB is converted within the group as well: 8 GiB.
    EXPECT_EQ(sheet.memoryDevices()[0].value("MemorySize"), memory(8 * kGiB));

    // The window follows; the next list replaces everything.
    auto* processorsTable = sheet.window()->findChild<QTableWidget*>(QStringLiteral("processorsTable"));
    // The window is built from the first list; the same table object then shows whether the next
    // list empties it.
    ASSERT_TRUE(processorsTable);
    EXPECT_EQ(processorsTable->rowCount(), 2);
    // A list with only a firmware structure clears every other group, resets the selection and
    // empties the table, rather than adding to what was there.
    sheet.setManagementRecords(QVariantList{structure(0, {{"Vendor", "Firmware Inc."}})});
    EXPECT_FALSE(sheet.computerDescription());
    EXPECT_TRUE(sheet.processors().isEmpty());
    EXPECT_TRUE(sheet.jumpers().isEmpty());
    EXPECT_EQ(sheet.selectedProcessorRow(), -1);
    EXPECT_EQ(processorsTable->rowCount(), 0);
    EXPECT_EQ(sheet.firmwareDescription()->value("Vendor"), QStringLiteral("Firmware Inc."));

    // nullopt stands for no table at all: the firmware group goes and managementRecords reports
    // none.
    sheet.setManagementRecords(std::nullopt);
    EXPECT_FALSE(sheet.firmwareDescription());
    EXPECT_FALSE(sheet.managementRecords());
}

// close forwards its sender to the delegate; the close button's click passes the button itself.
TEST(SMBIOSSheet, CloseTellsTheDelegate)
{
    // Records each sender, so the test counts the calls and checks who sent them.
    struct Delegate : SMBIOSSheetControllerDelegate {
        QList<QObject*> senders;
        void closeSMBIOSSheet(QObject* sender) override { senders.append(sender); }
    };
    Sheet sheet;
    sheet.close(nullptr); // no delegate: nothing happens
    const auto delegate = std::make_shared<Delegate>();
    sheet.setDelegate(delegate);
    auto* button = sheet.window()->findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_TRUE(button);
    button->click();
    ASSERT_EQ(delegate->senders.size(), 1);
    EXPECT_EQ(delegate->senders[0], button);
}

namespace {

// The bare table of a dmidecode --dump-bin file or of a firmware-table blob (see tests/data/smbios).
QByteArray tableFromDump(const QByteArray& file)
{
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    // A "_SM3_" entry point holds the table length as 32 bits at 0x0C and a "_SM_" one as 16 bits
    // at 0x16, both with the table taken from offset 0x20; any other file is read as an 8-byte
    // header with a 32-bit length at offset 4. All lengths are read little-endian whatever the
    // host.
    if (file.startsWith("_SM3_"))
        return file.mid(0x20, qFromLittleEndian<quint32>(p + 0x0C));
    if (file.startsWith("_SM_"))
        return file.mid(0x20, qFromLittleEndian<quint16>(p + 0x16));
    return file.mid(8, qFromLittleEndian<quint32>(p + 4));
}

// Every text a group shows: printable, no format left in it.
void expectCleanTexts(const QVariantMap& record, const char* file)
{
    // Each value is turned into text exactly as the sheet shows it, then checked three ways: no
    // U+FFFD left by a bad decode, no unfilled %u or %@ placeholder, and no unprintable character.
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QString text = Sheet::displayTextForValue(it.value());
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << file << " " << it.key().toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("%u")) || text.contains(QLatin1String("%@"))) << file;
        for (const QChar c : text)
            EXPECT_TRUE(c.isPrint()) << file << " " << it.key().toStdString() << " U+" << std::hex << int(c.unicode());
    }
}

} // namespace

// Each dump in tests/data/smbios is decoded by TEVSMBIOSInfo and given to a fresh sheet; rows with
// counts also check the memory and processor totals and the first memory device's size, type and
// width, while every row checks that all shown texts are clean.
TEST(SMBIOSSheet, PresentsTheRealTablesCleanly)
{
    // A memoryDevices of -1 marks a table checked for clean texts only.
    struct Case {
        const char* file;
        qsizetype memoryDevices;
        qsizetype processors;
        QString firstSize;   // of the first memory device
        const char* firstType;
        const char* firstWidth;
    };
    const Case cases[] = {
        {"Lenovo-ThinkPad-T480.bin", 2, 1, memory(8 * kGiB), "DDR4", "64 data bits, 0 ECC bits"},
        {"Asus-UX307LA.bin", 2, 1, memory(4 * kGiB), "LPDDR3", "64 data bits, 0 ECC bits"},
        {"GigaByte-X399.bin", 8, 1, memory(16 * kGiB), "DDR4", "64 data bits, 0 ECC bits"},
        {"Lenovo-ThinkPad-W510.bin", 4, 1, memory(4 * kGiB), "DDR3", "64 data bits, 0 ECC bits"},
        {"SuperMicro-X9DBL.bin", 6, 2, memory(4 * kGiB), "DDR3", "64 data bits, 8 ECC bits"},
        {"Gigabyte-GA-MA74GMT-S2.bin", -1, -1, {}, nullptr, nullptr},
        {"MSI-MS-7816.bin", -1, -1, {}, nullptr, nullptr},
        {"Synology-RS3614xsp.bin", -1, -1, {}, nullptr, nullptr},
        {"VMWare.bin", -1, -1, {}, nullptr, nullptr},
        {"satellite_pro_l70_testdata.bin", -1, -1, {}, nullptr, nullptr},
        {"smbios_table.bin", -1, -1, {}, nullptr, nullptr},
        {"jeffgerlap_3_2_0.dat", -1, -1, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The file goes through tableFromDump, so a fixture may carry either entry point header or
        // the 8-byte blob header.
        const QByteArray table = tableFromDump(kelvaro::test::readFile(kelvaro::test::testDataPath(QStringLiteral("smbios/") + QLatin1String(c.file))));
        // Stops this row before decoding when the file could not be read or its header gave no
        // length.
        ASSERT_FALSE(table.isEmpty()) << c.file;
        const auto info = TEVSMBIOSInfo::createWithData(table);
        ASSERT_TRUE(info) << c.file;
        Sheet sheet;
        sheet.setManagementRecords(info->systemManagementStructures());
        ASSERT_TRUE(sheet.window()) << c.file;
        if (c.memoryDevices >= 0) {
            EXPECT_EQ(sheet.memoryDevices().size(), c.memoryDevices) << c.file;
            EXPECT_EQ(sheet.processors().size(), c.processors) << c.file;
            // Asserted before first(), which must not be called on an empty list.
            ASSERT_FALSE(sheet.memoryDevices().isEmpty()) << c.file;
            const QVariantMap& first = sheet.memoryDevices().first();
            EXPECT_EQ(first.value("MemorySize"), c.firstSize) << c.file;
            EXPECT_EQ(first.value("MemoryType"), QLatin1String(c.firstType)) << c.file;
            EXPECT_EQ(first.value("MemoryTotalWidth"), QLatin1String(c.firstWidth)) << c.file;
        }
        // Groups are taken by address, so the loop walks the sheet's own lists without copying
        // them.
        for (const auto* group : {&sheet.processors(), &sheet.cacheUnits(), &sheet.connectors(), &sheet.expansionSlots(),
                                  &sheet.devices(), &sheet.jumpers(), &sheet.memoryDevices()})
            for (const QVariantMap& record : *group)
                expectCleanTexts(record, c.file);
        // The single descriptions are optional maps: *single tests whether one was made, **single
        // reaches its map.
        for (const auto* single : {&sheet.firmwareDescription(), &sheet.computerDescription(), &sheet.mainboardDescription(),
                                   &sheet.enclosureDescription()})
            if (*single)
                expectCleanTexts(**single, c.file);
    }
}

// Without a table (none, or an empty list) the sheet must show noTableMessage mentioning "SMBIOS
// table" and hide the tabs, and with one the reverse; in every case no column of any tab may be
// narrower than its title or its texts.
TEST(SMBIOSSheet, SaysWhyWithoutATableAndCutsNoColumn)
{
    const QByteArray table = tableFromDump(kelvaro::test::readFile(kelvaro::test::testDataPath(QStringLiteral("smbios/SuperMicro-X9DBL.bin"))));
    const auto info = TEVSMBIOSInfo::createWithData(table);
    ASSERT_TRUE(info);
    const struct {
        const char* what;
        std::optional<QVariantList> records;
    } rows[] = {{"no table", std::nullopt}, {"an empty table", QVariantList()}, {"a server's", info->systemManagementStructures()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sheet sheet;
        sheet.setManagementRecords(row.records);
        QDialog* window = sheet.window();
        // Shown first because isVisible is true only for widgets whose window is shown, so the
        // visibility checks need it.
        window->show();
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("groupTabs"));
        auto* message = window->findChild<QLabel*>(QStringLiteral("noTableMessage"));
        ASSERT_TRUE(tabs);
        // No table and an empty list are treated alike here.
        const bool none = !row.records || row.records->isEmpty();
        EXPECT_TRUE(message) << "no line to say why";
        if (message) {
            EXPECT_EQ(message->isVisible(), none);
            EXPECT_EQ(tabs->isVisible(), !none) << "tabs with nothing in them";
            EXPECT_TRUE(message->text().contains(QLatin1String("SMBIOS table")));
        }
        // Each column of every tab as wide as its title and its texts: all in view where the screen has room,
        // else the table scrolls to the last one whole (the processors' eleven columns are wider than the sheet
        // opens and than this screen).
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            // Lets the tab just made current lay itself out, so column widths and the viewport
            // size are final before they are measured.
            QApplication::processEvents();
            auto* view = qobject_cast<QTableWidget*>(tabs->widget(t));
            ASSERT_TRUE(view);
            SCOPED_TRACE(view->objectName().toStdString());
            int total = 0;
            for (int c = 0; c < view->columnCount(); ++c) {
                total += view->columnWidth(c);
                // sectionSizeHint is the width the header's title needs.
                EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c)) << "column " << c;
                for (int r = 0; r < view->rowCount(); ++r) {
                    // Cells spanning several columns are skipped: their text may run across all of
                    // them.
                    if (const QTableWidgetItem* cell = view->item(r, c); cell && view->columnSpan(r, c) == 1) {
                        EXPECT_GE(view->columnWidth(c), view->fontMetrics().horizontalAdvance(cell->text())) << r << "," << c;
                    }
                }
            }
            // Without a table the tabs are hidden, so there is nothing to scroll to.
            if (none)
                continue;
            // When the window stayed narrower than the screen less 16 pixels, every column must
            // fit the viewport without scrolling.
            if (window->width() < screen - 16) { // short of its screen less a window frame
                EXPECT_LE(total, view->viewport()->width()) << "the table scrolls though the screen has room";
            }
            // The last column scrolled to lies whole within what the sheet shows.
            QScrollBar* bar = view->horizontalScrollBar();
            // Scrolled fully right, the last section's span must lie inside the viewport's visible
            // area: a section starting at 900 and 120 wide needs the seen area to reach pixel
            // 1019.
            bar->setValue(bar->maximum());
            const int last = view->columnCount() - 1;
            const QRect column(view->horizontalHeader()->sectionViewportPosition(last), 0,
                               view->horizontalHeader()->sectionSize(last), 1);
            const QRect seen = view->viewport()->visibleRegion().boundingRect();
            EXPECT_TRUE(seen.contains(column)) << "the last column, " << column.left() << " to " << column.right()
                                               << ", is out of reach of the " << seen.left() << " to " << seen.right() << " seen";
            // A maximum above zero means the table must scroll, so the bar itself has to be on
            // screen.
            if (bar->maximum() > 0) {
                EXPECT_FALSE(bar->visibleRegion().isEmpty()) << "no scroll bar to reach it with";
            }
            EXPECT_LE(window->width(), screen);
        }
    }
}
