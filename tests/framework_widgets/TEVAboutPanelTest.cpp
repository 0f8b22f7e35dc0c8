/*
 * Exercises the about panel through its public accessors and by rendering it into images. It
 * checks the field texts and link, the credits document's leading blank lines and colour, the
 * drawn backdrop and name, and the icon's fading reflection. It also checks one-pixel credit
 * scrolling with its restart at the end, the fading of credits at their edges, a single timer
 * across repeated opens, and window restoration by identifier. The fixture installs a solid red
 * application icon before each test and clears it after, so every panel shows an icon with known
 * pixels.
 */
#include "framework/widgets/TEVAboutPanel.h"
#include "framework/widgets/TEVLinkTextField.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Fills a 128×128 pixmap with one colour, giving an icon whose every pixel is known when a test
// samples drawn or reflected colours.
QIcon squareIcon(const QColor& color)
{
    QPixmap pixmap(128, 128);
    pixmap.fill(color);
    return QIcon(pixmap);
}

std::unique_ptr<QTextDocument> lines(int count)
{
    auto document = std::make_unique<QTextDocument>();
    QStringList text;
    for (int i = 0; i < count; ++i)
        text.append(QStringLiteral("Line %1").arg(i));
    document->setPlainText(text.join('\n'));
    return document;
}

class TEVAboutPanelTest : public ::testing::Test {
protected:
    // Red lets the reflection test tell the icon (high red, low green) apart from a white
    // backdrop.
    void SetUp() override { QApplication::setWindowIcon(squareIcon(Qt::red)); }
    void TearDown() override { QApplication::setWindowIcon({}); }
};

} // namespace

TEST_F(TEVAboutPanelTest, RendersTheBundlesTextsOnTheBackdrop)
{
    TEVAboutPanel panel;
    EXPECT_EQ(panel.applicationNameField()->text(), QStringLiteral("Kelvaro"));
    EXPECT_EQ(panel.versionField()->text(), QStringLiteral("Version 0.1.0 (Build 1)"));
    EXPECT_TRUE(panel.copyrightField()->text().startsWith(QStringLiteral("Copyright")));
    EXPECT_EQ(panel.sloganLinkField()->stringValue(),
              QStringLiteral("There is no \u201CApp\u201D like that! Definitely not available on the App Store."));
    EXPECT_EQ(panel.sloganLinkField()->linkedURL(), QUrl(QStringLiteral("https://kelvaro.example.org/")));

    const QString credits = panel.creditsText()->document()->toPlainText();
    // The credits must open with eight blank lines. Position 10 lies just past them, inside the
    // first real text, and its colour must be the palette's Text role.
    EXPECT_TRUE(credits.startsWith(QString(8, '\n')));
    EXPECT_TRUE(credits.contains(QStringLiteral("Thanks to everyone")));
    QTextCursor cursor(panel.creditsText()->document());
    cursor.setPosition(10);
    EXPECT_EQ(cursor.charFormat().foreground().color(), panel.palette().color(QPalette::Text));

    // The magenta prefill stays wherever the panel paints nothing, so the corner pixel matching
    // Base proves the backdrop is really drawn.
    QImage image(panel.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    panel.render(&image);
    const QColor base = panel.palette().color(QPalette::Base);
    EXPECT_EQ(image.pixelColor(panel.width() - 2, panel.height() - 2), base); // the backdrop
    const QRect name = panel.applicationNameField()->geometry();
    // Scans the name field's rectangle for a pixel at least 100 grey levels darker than the
    // backdrop, which only drawn glyphs give. Both loops stop at the first hit.
    bool textDrawn = false;
    for (int x = name.left(); x < name.right() && !textDrawn; ++x)
        for (int y = name.top(); y < name.bottom() && !textDrawn; ++y)
            textDrawn = qGray(image.pixel(x, y)) < qGray(base.rgb()) - 100;
    EXPECT_TRUE(textDrawn);
}

TEST_F(TEVAboutPanelTest, ReflectionFadesIntoTheBackground)
{
    // A 64×40 reflection of the red icon over white. Row 0 must still be strongly red with little
    // green, and the last row, 39, must be pure white, so the fade ends fully in the backdrop. A
    // null icon must give a null image.
    const QImage reflection = TEVAboutPanel::reflectionImage(squareIcon(Qt::red), QSize(64, 40), Qt::white);
    const QColor top = reflection.pixelColor(32, 0);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 200); // the icon shows through
    EXPECT_EQ(reflection.pixelColor(32, 39), QColor(Qt::white));
    EXPECT_TRUE(TEVAboutPanel::reflectionImage(QIcon(), QSize(64, 40), Qt::white).isNull());
}

// Under the icon, as a user sees the panel: the icon upside down, its lower edge first, fading into the backdrop.
TEST_F(TEVAboutPanelTest, TheIconShowsItsFadingReflectionUnderIt)
{
    TEVAboutPanel panel;
    panel.show();
    QApplication::processEvents();
    // The panel is shown and events run first, so the grab sees it laid out, with its icon and
    // effect views painted.
    const QImage image = panel.grab().toImage();
    const QColor base = panel.palette().color(QPalette::Base);
    // The icon view lies right above its effect view, as large.
    const QRect icon = panel.applicationIconEffectView()->geometry().translated(0, -panel.applicationIconEffectView()->height());
    // How far a row across the icon's width strays from the backdrop at most.
    const auto distance = [&](int y) {
        // Takes the largest per-channel difference from the backdrop along one row across the
        // icon's width; 0 means the row is pure backdrop.
        int most = 0;
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max({most, std::abs(c.red() - base.red()), std::abs(c.green() - base.green()),
                             std::abs(c.blue() - base.blue())});
        }
        return most;
    };
    // The icon's lowest drawn row; its reflection starts as far below the icon's edge.
    int margin = 0;
    // Walks up from the icon rectangle's bottom while rows stay within 8 of the backdrop. This
    // measures the empty margin the icon image leaves, and reaching half the height means nothing
    // was drawn. The reflection repeats that margin, so its first visible row lies as far below
    // the edge.
    while (margin < icon.height() / 2 && distance(icon.bottom() - margin) < 8)
        ++margin;
    ASSERT_LT(margin, icon.height() / 2) << "no icon drawn";
    const int first = icon.bottom() + 1 + margin;
    // Each row gives an offset below the reflection's first row and bounds for its distance. It
    // must be at least 40 at once, 24 after 8 rows and 8 after 16 rows, and at most 3 at 48 rows,
    // where it has faded into the backdrop; 255 sets no upper limit.
    const struct { int below; int least, most; } rows[] = {{0, 40, 255}, {8, 24, 255}, {16, 8, 255}, {48, 0, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.below);
        EXPECT_GE(distance(first + row.below), row.least);
        EXPECT_LE(distance(first + row.below), row.most);
    }
}

TEST_F(TEVAboutPanelTest, CreditsScrollOnePixelPerStepAndRestartAtTheEnd)
{
    TEVAboutPanel panel;
    panel.show();
    panel.setCreditsString(*lines(200));
    QApplication::processEvents();
    // The scroll bar's maximum is the last offset the 200 lines can reach, and it must leave room
    // for real movement.
    const int end = panel.creditsText()->verticalScrollBar()->maximum();
    ASSERT_GT(end, 10);
    // Each step from the top moves one pixel, so two steps give 2.
    panel.stepAnimation();
    panel.stepAnimation();
    EXPECT_EQ(panel.creditsScrollOffset(), 2);
    panel.setCreditsScrollOffset(end);
    panel.stepAnimation(); // still moved since the last step: asks for one more, which the end refuses
    EXPECT_EQ(panel.creditsScrollOffset(), end);
    // A second step at the end, with no movement since the previous one, restarts the credits at 0
    // and then asks for one pixel, giving 1.
    panel.stepAnimation();
    EXPECT_EQ(panel.creditsScrollOffset(), 1);

    // Credits shorter than the view never move: every step resets to the top and asks for 1.
    panel.setCreditsString(*lines(1));
    QApplication::processEvents();
    for (int step = 0; step < 3; ++step) {
        panel.stepAnimation();
        EXPECT_EQ(panel.creditsScrollOffset(), 0);
    }
}

TEST_F(TEVAboutPanelTest, ScrollingCreditsFadeAtTheirEdgesAndKeepClearOfTheLink)
{
    TEVAboutPanel panel;
    panel.show();
    panel.setCreditsString(*lines(60));
    QApplication::processEvents();
    const QColor base = panel.palette().color(QPalette::Base);
    const QRect credits = panel.creditsText()->geometry();
    const QRect link = panel.sloganLinkField()->geometry();
    // At least 8 pixels must separate the credits' bottom row from the link's top.
    EXPECT_GE(link.top() - credits.bottom() - 1, 8) << "room between the credits and the link";
    const int end = panel.creditsText()->verticalScrollBar()->maximum();
    ASSERT_GT(end, 100);
    // At every offset no half-cut line shows at the credits' edges: they hold the backdrop, nearly alone.
    for (int offset = 0; offset <= end; offset += 2) {
        panel.setCreditsScrollOffset(offset);
        QImage image(panel.size(), QImage::Format_ARGB32);
        panel.render(&image);
        int text = 0;
        for (const int y : {credits.top(), credits.top() + 1, credits.bottom() - 1, credits.bottom()})
            for (int x = credits.left(); x <= credits.right(); ++x)
                text += qGray(image.pixel(x, y)) < qGray(base.rgb()) - 40;
        ASSERT_EQ(text, 0) << "text at the credits' edge at offset " << offset;
    }
}

TEST_F(TEVAboutPanelTest, OpeningTwiceRunsOneTimer)
{
    TEVAboutPanel panel;
    panel.setCreditsString(*lines(200));
    // Opens twice without closing. A second timer would make two steps per tick, and the check
    // below would see +2.
    panel.openAboutPanel();
    panel.openAboutPanel();
    ASSERT_TRUE(panel.isAnimating());
    QApplication::processEvents();
    const double before = panel.creditsScrollOffset();
    // After 0.031 s on the test clock, the offset must have risen by exactly one pixel.
    kelvaro::test::clock()->advanceSeconds(0.031);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(panel.creditsScrollOffset(), before + 1);
    panel.closeAboutPanel();
    panel.stopAnimation();
    EXPECT_FALSE(panel.isAnimating());
}

TEST_F(TEVAboutPanelTest, RestorationKnowsOnlyTheAboutPanel)
{
    // A non-null value no real window has, so the first check proves the callback ran and handed
    // back null.
    QWidget* window = reinterpret_cast<QWidget*>(1);
    std::optional<platform::Error> error;
    // An unknown identifier gives no window and an error carrying the fixed domain and code
    // checked below.
    TEVAboutPanel::restoreWindowWithIdentifier(QStringLiteral("Sensors"), [&](QWidget* w, std::optional<platform::Error> e) {
        window = w;
        error = e;
    });
    EXPECT_EQ(window, nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("com.tarnwell.library"));
    EXPECT_EQ(error->code, 9200);

    // The panel's own identifier yields the shared standard panel and no error. The test then
    // deletes that panel itself so it does not outlive the test.
    TEVAboutPanel::restoreWindowWithIdentifier(TEVAboutPanel::kRestorationIdentifier, [&](QWidget* w, std::optional<platform::Error> e) {
        window = w;
        error = e;
    });
    EXPECT_EQ(window, TEVAboutPanel::standardAboutPanel());
    EXPECT_FALSE(error.has_value());
    delete TEVAboutPanel::standardAboutPanel();
}
