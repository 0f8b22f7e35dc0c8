// The fonts of the preferences as a GUI program resolves them: a stored family the font database lacks
// reads as the system font, whichever name was stored last and whatever fonts came or went since.

#include "app/model/MachinePreferences.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// An installed font file under a family of its own: its family name, the same length, renamed in the file.
std::optional<std::pair<QByteArray, QString>> renamedFont()
{
    QDirIterator files(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return std::nullopt;
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QFontDatabase::removeApplicationFont(id);
    if (families.isEmpty())
        return std::nullopt;
    const QString family = families.first();
    const QString renamed = QLatin1Char('Q') + family.mid(1);
    const auto utf16 = [](const QString& text) {
        QByteArray bytes;
        for (QChar c : text)
            bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        return bytes;
    };
    data.replace(utf16(family), utf16(renamed)).replace(family.toLatin1(), renamed.toLatin1());
    return std::pair(data, renamed);
}

} // namespace

TEST(FontResolution, AStoredFamilyIsResolvedAnewWhenTheNameOrTheFontsChange)
{
    const auto font = renamedFont();
    if (!font || QFontDatabase::families().contains(font->second))
        GTEST_SKIP() << "no font file to install under a new family";
    const QString system = MachinePreferences::systemFontName();
    const QString installed = QFontDatabase::families().first();
    MachinePreferences prefs;
    int added = -1;
    const auto remove = qScopeGuard([&] { QFontDatabase::removeApplicationFont(added); });
    const struct Step {
        const char* name;
        std::function<void()> change;
        QString expected;
    } steps[] = {
        {"an installed family", [&] { prefs.setStandardWindowFontName(installed, 20); }, installed},
        {"a family not installed", [&] { prefs.setStandardWindowFontName(font->second, 20); }, system},
        {"the font is installed", [&] { added = QFontDatabase::addApplicationFontFromData(font->first); }, font->second},
        {"back to the installed one", [&] { prefs.setStandardWindowFontName(installed, 20); }, installed},
        {"and again to the new font", [&] { prefs.setStandardWindowFontName(font->second, 20); }, font->second},
        {"the font is removed", [&] { QFontDatabase::removeApplicationFont(std::exchange(added, -1)); }, system},
    };
    prefs.setScreenDisplayFontName(font->second, 30);
    prefs.setMenuBarFontName(font->second, 12);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(prefs.standardWindowFont().name, step.expected);
        // The other two keep the new font's name and follow it as it comes and goes.
        const QString newFont = added >= 0 ? font->second : system;
        EXPECT_EQ(prefs.screenDisplayFont().name, newFont);
        EXPECT_EQ(prefs.menuBarFont().name, newFont);
    }
}
