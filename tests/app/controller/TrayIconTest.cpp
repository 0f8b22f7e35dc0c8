// The tray's slot icons, drawn offscreen.

#include "platform/desktop/widgets/QtStatusItem.h"

#include <QFont>


#include <QFontMetricsF>

#include <gtest/gtest.h>

using platform::QtStatusItem;

namespace {

// Pixels whose colour is close to `color`.
int pixelsNear(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                                           std::abs(c.blue() - color.blue()) < 60)
                ++count;
        }
    return count;
}

} // namespace

TEST(TrayIcon, SlotTextIsDrawnInItsColourAndInvertedWhileAlerting)
{
    const QFont font;
    const QImage plain = QtStatusItem::iconForRun({"42.0°C", Qt::red, false}, font, QSize(64, 64));
    const QImage other = QtStatusItem::iconForRun({" 1200rpm", Qt::red, false}, font, QSize(64, 64));
    const QImage alert = QtStatusItem::iconForRun({"42.0°C", Qt::red, true}, font, QSize(64, 64));
    const QImage named = QtStatusItem::iconForRun({" CPU: 42.0°C", Qt::red, false}, font, QSize(64, 64));
    ASSERT_EQ(plain.size(), QSize(64, 64));
    if (const QByteArray out = qgetenv("KELVARO_TRAY_ICON_DIR"); !out.isEmpty())
        for (const auto& [name, image] : {std::pair{"plain", plain}, {"other", other}, {"alert", alert}, {"named", named}})
            image.save(QString::fromUtf8(out) + "/" + name + ".png");
    // The text, in red, covers a legible part of the square; inverted, red is the background.
    EXPECT_GT(pixelsNear(plain, Qt::red), 64 * 64 / 40);
    EXPECT_GT(pixelsNear(alert, Qt::red), 64 * 64 / 2);
    EXPECT_LT(pixelsNear(plain, Qt::red), 64 * 64 / 2);
    EXPECT_NE(plain, other);
    EXPECT_NE(plain, named);
}

TEST(TrayIcon, TheValueIsSetAsLargeAsTheHostsSizeAllows)
{
    const QFont font(QStringLiteral("Sans Serif"), 14);
    const struct Case {
        const char* text;
        QSize size;
        QStringList lines;
        int smallestNumber; // pixel size of the line with the number
    } cases[] = {
        {"42°C", {22, 22}, {"42", "°C"}, 9},
        {" 42°C", {22, 30}, {"42", "°C"}, 13},
        // The number and its unit stay on one line under the name.
        {"SMC A: 38°C", {22, 30}, {"SMC A", "38°C"}, 9},
        {"SMC B: 117°F", {20, 20}, {"SMC B", "117°F"}, 6},
        {"SMC A: 38°C", {22, 22}, {"SMC A", "38°C"}, 9},
        // GNOME's 16-px icon: the name would be cut at both sides.
        {"SMC A: 38°C", {14, 14}, {"38", "°C"}, 6},
        {" 1250 rpm", {22, 22}, {"1250", "rpm"}, 7},
        {"12.11 V", {48, 48}, {"12.11", "V"}, 16},
        {" - ", {22, 22}, {"-"}, 14},
    };
    for (const Case& c : cases) {
        const auto layout = QtStatusItem::layoutForText(QString::fromUtf8(c.text), font, c.size);
        EXPECT_EQ(layout.lines, c.lines) << c.text;
        qsizetype number = 0;
        while (number < layout.lines.size() - 1 && !layout.lines.at(number).front().isDigit() &&
               layout.lines.at(number) != QLatin1String("-"))
            ++number;
        EXPECT_GE(layout.pixelSizes.value(number), c.smallestNumber) << c.text << " " << c.size.width() << "x" << c.size.height();
        // No line is cut.
        for (qsizetype i = 0; i < layout.lines.size(); ++i) {
            QFont line = font;
            line.setBold(true);
            line.setStretch(QFont::SemiCondensed);
            line.setPixelSize(layout.pixelSizes.at(i));
            EXPECT_LE(QFontMetricsF(line).tightBoundingRect(layout.lines.at(i)).width(), c.size.width())
                << c.text << " " << qPrintable(layout.lines.at(i));
        }
        // The unit and the name are never larger than the number.
        for (int size : layout.pixelSizes)
            EXPECT_LE(size, layout.pixelSizes.value(number)) << c.text;
    }
}

// Measures are kept from one layout to the next, yet each font's lines are measured in that font: the sizes
// of a font narrow in these letters would cut a wider one's lines.
TEST(TrayIcon, EachFontIsMeasuredInItself)
{
    // Tall enough that the width sets each line's size.
    const QSize box(22, 64);
    for (const char* family : {"Monospace", "Sans Serif", "Serif", "Monospace"}) {
        SCOPED_TRACE(family);
        const QFont font(QString::fromLatin1(family), 14);
        const auto layout = QtStatusItem::layoutForText(QStringLiteral("MWM: 38°C"), font, box);
        ASSERT_EQ(layout.lines.size(), 2);
        for (qsizetype i = 0; i < layout.lines.size(); ++i) {
            QFont line = font;
            line.setBold(true);
            line.setStretch(QFont::SemiCondensed);
            line.setHintingPreference(QFont::PreferFullHinting);
            line.setPixelSize(layout.pixelSizes.at(i));
            EXPECT_LE(QFontMetricsF(line).tightBoundingRect(layout.lines.at(i)).width(), box.width()) << qPrintable(layout.lines.at(i));
        }
    }
}

TEST(TrayIcon, DrawnAtTheHostsSizeWithTheShortTextInPlaceOfTheTitle)
{
    const QFont font;
    const QImage waiting = QtStatusItem::iconForRun({"*** PLEASE WAIT ***", Qt::black, false, "…"}, font, QSize(22, 30));
    EXPECT_EQ(waiting.size(), QSize(22, 30));
    EXPECT_EQ(waiting, QtStatusItem::iconForRun({"…", Qt::black, false}, font, QSize(22, 30)));
    EXPECT_NE(waiting, QtStatusItem::iconForRun({"*** PLEASE WAIT ***", Qt::black, false}, font, QSize(22, 30)));
}

// Side by side and from one value to the next, the slots' texts are of one size at the host's size: values
// of as many digits are set alike, whatever their digits, and slots of other names, units or digits side by
// side at the size all of them can take.
TEST(TrayIcon, ValuesOfAsManyDigitsAreSetAtOneSize)
{
    const QFont font(QStringLiteral("Sans Serif"), 14);
    for (const QSize box : {QSize(14, 14), QSize(20, 20), QSize(22, 22), QSize(22, 30)}) {
        for (const char* group : {"SMC A: 27°C|SMC B: 38°C|SMC B: 46°C|SMC C: 11°C|SMC C: 74°C",
                                  "27°C|38°C|46°C|11°C", "SMC B: 117°F|SMC B: 100°F|SMC A: 108°F",
                                  "SMC A: 27°C|7.5 V|SMC BATTERY: 46°C|1200 rpm|9°C"}) {
            const QStringList texts = QString::fromUtf8(group).split(QLatin1Char('|'));
            const int shared = QtStatusItem::numberSizeForAll(texts, font, box);
            QList<int> sizes;
            for (const QString& text : texts) {
                const auto layout = QtStatusItem::layoutForText(text, font, box, shared);
                sizes.append(layout.pixelSizes.value(std::find_if(layout.lines.begin(), layout.lines.end(),
                                                                  [](const QString& line) { return line.front().isDigit(); }) -
                                                     layout.lines.begin()));
            }
            EXPECT_EQ(sizes, QList<int>(sizes.size(), sizes.front())) << group << " at " << box.width() << "x" << box.height();
        }
    }
}
