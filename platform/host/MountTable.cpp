/*
 * Reads the mount table from /proc/self/mountinfo under a HostRoot and parses it line by line. It
 * also maps device node names to volume UUIDs and labels from the udev link folders. read() asks
 * the thread's ReadingScope first, so within one scope each root's table is read and parsed once
 * and later calls share that result. parse and unescape work on the text alone.
 */
#include "platform/host/MountTable.h"

#include "platform/foundation/Log.h"

#include <QFileInfo>

namespace platform {

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Maps the file name of each link's target to the link's decoded name: a link "My\x20Disk" to
// "../../sdb1" gives sdb1 → "My Disk". Entries that are not readable links are skipped, and a
// missing folder gives an empty hash. When two links name one device, the later insert replaces
// the earlier.
QHash<QString, QString> linksByDevice(const HostRoot& root, const QString& folder)
{
    QHash<QString, QString> result;
    for (const QString& name : root.listDirectory(folder).value_or(QStringList())) {
        const auto target = root.readLink(folder + QLatin1Char('/') + name);
        if (!target)
            continue;
        // udev escapes unsafe characters of labels as "\xNN".
        QByteArray decoded;
        const QByteArray bytes = name.toUtf8();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // Decoding needs both hex digits; "\x" without two hex digits after it is copied as it
            // stands.
            if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
                bool ok = false;
                const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
                if (ok) {
                    decoded.append(char(value));
                    i += 3;
                    continue;
                }
            }
            decoded.append(bytes[i]);
        }
        result.insert(QFileInfo(*target).fileName(), QString::fromUtf8(decoded));
    }
    return result;
}

} // namespace

// A backslash and three octal digits become one byte: "\040" is 0·64 + 4·8 + 0 = 32, a space, so
// "/mnt/my\040disk" reads "/mnt/my disk". Any other backslash is kept.
QString MountTable::unescape(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromUtf8(out);
}

namespace {

std::optional<std::vector<MountEntry>> readNow(const HostRoot& root)
{
    const auto text = root.readFile(QStringLiteral("/proc/self/mountinfo"));
    return text ? std::optional(MountTable::parse(*text)) : std::nullopt;
}

} // namespace

std::optional<std::vector<MountEntry>> MountTable::read(const HostRoot& root)
{
    Readings* const readings = ReadingScope::current();
    if (!readings)
        return readNow(root);
    // Each root path is read once per scope; a missing file is cached as nothing too, so later
    // calls do not try again.
    auto known = readings->tables.find(root.root());
    if (known == readings->tables.end())
        known = readings->tables.insert(root.root(), readNow(root));
    return *known;
}

std::vector<MountEntry> MountTable::parse(const QByteArray& text)
{
    std::vector<MountEntry> result;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QByteArray& line = lines[number];
        if (line.trimmed().isEmpty())
            continue;
        // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue": six fixed
        // fields, any number of optional fields, "-", then type, source and super options.
        const QList<QByteArray> fields = line.split(' ');
        // The search starts at field 6 so no fixed field is taken for the separator. Type and
        // source must follow it; super options may be missing.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        bool ok = separator >= 6 && fields.size() >= separator + 3;
        MountEntry entry;
        if (ok) {
            bool idOk = false;
            bool parentOk = false;
            entry.mountID = fields[0].toInt(&idOk);
            entry.parentID = fields[1].toInt(&parentOk);
            const qsizetype colon = fields[2].indexOf(':');
            bool majorOk = false;
            bool minorOk = false;
            entry.major = fields[2].left(colon).toUInt(&majorOk);
            entry.minor = fields[2].mid(colon + 1).toUInt(&minorOk);
            // A device field without a colon, or with nothing before it, fails the line. Such
            // lines are logged with a 1-based number and skipped.
            ok = idOk && parentOk && colon > 0 && majorOk && minorOk;
        }
        if (!ok) {
            log(QStringLiteral("MountTable: malformed mountinfo line %1\n").arg(number + 1));
            continue;
        }
        entry.root = unescape(fields[3]);
        entry.mountPoint = unescape(fields[4]);
        entry.mountOptions = QString::fromUtf8(fields[5]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        entry.fileSystemType = unescape(fields[separator + 1]);
        entry.source = unescape(fields[separator + 2]);
        if (fields.size() > separator + 3)
            entry.superOptions = unescape(fields[separator + 3]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        result.push_back(std::move(entry));
    }
    return result;
}

QHash<QString, QString> MountTable::volumeUUIDsByDevice(const HostRoot& root)
{
    return linksByDevice(root, QStringLiteral("/dev/disk/by-uuid"));
}

QHash<QString, QString> MountTable::volumeLabelsByDevice(const HostRoot& root)
{
    return linksByDevice(root, QStringLiteral("/dev/disk/by-label"));
}

QString MountTable::deviceNameOfSource(const HostRoot& root, const QString& source)
{
    // Sources outside /dev, such as "server:/export", give an empty string. A /dev path that is
    // not a link gives its own file name.
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    if (const auto target = root.readLink(source))
        return QFileInfo(*target).fileName();
    return QFileInfo(source).fileName();
}

} // namespace platform
