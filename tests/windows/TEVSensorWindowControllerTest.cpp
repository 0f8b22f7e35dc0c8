// The sensor window and screen display offscreen: fonts, layout measured from the shown document, records.

#include "windows/TEVSensorWindowController.h"

#include "app/model/TEVGauge.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/foundation/UserDefaults.h"
#include "windows/SensorGridLayout.h"
#include "windows/TEVScreenDisplayWindow.h"
#include "windows/WindowFrameRecord.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QSize ceilSize(const QSizeF& size)
{
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

// Formats a rectangle as "WxH+X+Y" for failure messages; for example QRect(10, 20, 300, 120) gives
// "300x120+10+20".
std::string text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// Each call makes a new gauge with its own name, a fixed red presentation colour and the given
// alert state. Two windows share a gauge only where the same pointer is passed to both.
std::shared_ptr<TEVGauge> gauge(const QString& name, bool alerting = false)
{
    auto g = std::make_shared<TEVGauge>();
    g->setCustomName(name);
    g->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0.8f, 0.1f, 0.1f));
    g->setAlertState(alerting);
    return g;
}

// Google Test builds a new fixture for each TEST_F, so every test gets its own temporary directory
// and defaults file. Records written by one test never reach another.
class SensorWindowTest : public ::testing::Test {
protected:
    // All windows of a test share the fixture's defaults, so one window can read the records
    // another wrote. Tests that pass an empty name get a window that neither reads nor writes
    // records.
    std::unique_ptr<TEVSensorWindowController> make(qint64 style, const QString& name = QStringLiteral("StandardWindow"))
    {
        return std::make_unique<TEVSensorWindowController>(style, name, defaults_, false);
    }
    // Replaces the whole list as one tick does. Value i is "(40+i).5 °C" and its name is "Sensor
    // i", so n = 3 gives 40.5 °C, 41.5 °C and 42.5 °C. When alertFirst is set, only the first
    // gauge alerts.
    static void fill(TEVSensorWindowController& window, int n, bool alertFirst = false)
    {
        // The list is emptied first, so values from an earlier fill never remain behind the new
        // ones.
        window.removeAllValues();
        for (int i = 0; i < n; ++i)
            window.addStringValue(QStringLiteral("%1.5 °C").arg(40 + i), gauge(QStringLiteral("Sensor %1").arg(i), alertFirst && i == 0));
        // Nothing is laid out or measured until updateWindow runs, so the checks that follow need
        // this call.
        window.updateWindow();
    }
    // The x at which the text of `block` reaches `position` (from the block's start), margin included.
    static double xAt(const QTextDocument& document, int blockNumber, int position)
    {
        const QTextBlock block = document.findBlockByNumber(blockNumber);
        // Asked for its place first, as the view does before it reads a block's lines.
        document.documentLayout()->blockBoundingRect(block);
        // The position picks the line that holds it. cursorToX is relative to the block's layout,
        // so the document margin is added to get a document x.
        const QTextLine line = block.layout()->lineForTextPosition(position);
        return document.documentMargin() + line.cursorToX(position);
    }

    // Members are initialised in the order they are declared. The directory comes first, so its
    // path exists when the defaults file is named from it.
    QTemporaryDir dir_;
    std::shared_ptr<platform::UserDefaults> defaults_ =
        std::make_shared<platform::UserDefaults>(dir_.path() + QStringLiteral("/standard.plist"));
};

} // namespace

// The label font's point size is the base size divided by the ratio, never below 6. Worked from
// the rows: 10 / 2.4 ≈ 4.17 is raised to 6, 24 / 2.4 = 10, 30 / 4 = 7.5 and 24 / 1 = 24. Ratios of
// 0.99 and 0 give no label font at all.
TEST(TEVSensorWindowController, LabelFontIsTheBaseSizeOverTheRatioNeverBelowSix)
{
    struct Row {
        double size;
        float ratio;
        // An expected size of 0 marks a row where nameFontForBaseFont must return an empty result
        // rather than a font.
        double expected; // 0: no label font
    } rows[] = {{10, 2.4f, 6}, {24, 2.4f, 10}, {24, 1.0f, 24}, {30, 4.0f, 7.5}, {24, 0.99f, 0}, {24, 0.0f, 0}};
    for (const Row& row : rows) {
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(row.size);
        const auto label = TEVSensorWindowController::nameFontForBaseFont(base, row.ratio);
        if (row.expected == 0) {
            EXPECT_FALSE(label) << row.size << " / " << row.ratio;
            continue;
        }
        ASSERT_TRUE(label) << row.size << " / " << row.ratio;
        EXPECT_DOUBLE_EQ(label->pointSizeF(), row.expected) << row.size << " / " << row.ratio;
        // Only the size changes; the label keeps the base font's family.
        EXPECT_EQ(label->family(), base.family());
    }
}

// Alignments 0, 1 and 2 give left, right and centre tabs. Every other value in the rows, 3, 4 and
// 99, falls back to a right tab.
TEST(TEVSensorWindowController, JustifiedNaturalAndUnknownAlignmentsTabLikeRight)
{
    const std::pair<quint64, QTextOption::TabType> rows[] = {
        {0, QTextOption::LeftTab},  {1, QTextOption::RightTab}, {2, QTextOption::CenterTab},
        {3, QTextOption::RightTab}, {4, QTextOption::RightTab}, {99, QTextOption::RightTab}};
    for (const auto& [alignment, type] : rows)
        EXPECT_EQ(TEVSensorWindowController::tabulatorTypeForAlignment(alignment), type) << alignment;
}

// With a single cell, the block carries exactly one tab stop. A centred value's stop lies at half
// a cell and every other alignment's at a whole cell. Only left alignment puts the tab after the
// text; the others put it before.
TEST_F(SensorWindowTest, OneHorizontalCellHasItsTabStopByAlignment)
{
    struct Row {
        quint64 alignment;
        double stopInCells;
        bool tabAfterText;
    } rows[] = {{2, 0.5, false}, {0, 1.0, true}, {1, 1.0, false}, {3, 1.0, false}};
    for (const Row& row : rows) {
        auto window = make(0);
        window->setAlignment(row.alignment);
        fill(*window, 1);
        const QTextDocument& document = *window->document();
        const auto stops = document.firstBlock().blockFormat().tabPositions();
        ASSERT_EQ(stops.size(), 1) << row.alignment;
        // The stop is measured in document units; for example, if a cell were 120 wide, a centred
        // stop would lie at 60.
        EXPECT_DOUBLE_EQ(stops.first().position, row.stopInCells * window->cellSize().width()) << row.alignment;
        EXPECT_EQ(stops.first().type, TEVSensorWindowController::tabulatorTypeForAlignment(row.alignment));
        const QString first = document.firstBlock().text();
        EXPECT_EQ(first, row.tabAfterText ? QStringLiteral("40.5 °C\t") : QStringLiteral("\t40.5 °C")) << row.alignment;
        // Block 1 holds the names, and it uses the same tab placement as the values in block 0.
        EXPECT_EQ(document.findBlockByNumber(1).text(), row.tabAfterText ? QStringLiteral("Sensor 0\t") : QStringLiteral("\tSensor 0"));
    }
}

// Right tabs make each value end exactly at its cell's right edge, that is at margin + (t + 1) ×
// cell width.
TEST_F(SensorWindowTest, RightAlignedValuesEndAtTheirCellsInTheLaidOutText)
{
    auto window = make(0);
    fill(*window, 3);
    const QTextDocument& document = *window->document();
    const double cell = window->cellSize().width();
    // "\t40.5 °C\t41.5 °C\t42.5 °C": each value ends at its right tab stop.
    const QString text = document.firstBlock().text();
    int end = 0;
    for (int t = 0; t < 3; ++t) {
        // Each value follows a tab and is 7 characters long. In "\t40.5 °C\t41.5 °C…" the first
        // tab is at 0, so end = 0 + 1 + 7 = 8. The next search starts at 8, finds the tab there
        // and gives 16.
        end = int(text.indexOf(QLatin1Char('\t'), end)) + 1 + 7;
        // A tolerance of one unit allows for rounding in the glyph advances.
        EXPECT_NEAR(xAt(document, 0, end), document.documentMargin() + (t + 1) * cell, 1.0) << t;
    }
}

// Each value stands where its alignment puts it in its cell after every tick that changes its width, as in a
// text built anew with the same values.
TEST_F(SensorWindowTest, ValuesOfChangingWidthsStayAlignedInTheirCells)
{
    struct Row {
        const char* name;
        quint64 alignment;
        // Each tick lists only the visible cells; show appends a fourth, widest value to them.
        QStringList ticks; // the values of each tick, "|" between cells
    } rows[] = {
        {"right, narrower and wider", 1, {"40.5 °C|41.5 °C|1200 rpm", "8 °C|41.5 °C|1200 rpm", "8 °C|141.25 °C|7 rpm"}},
        {"centred, narrower and wider", 2, {"40.5 °C|41.5 °C|1200 rpm", "8 °C|41.5 °C|1200 rpm", "8 °C|141.25 °C|7 rpm"}},
        {"left", 0, {"40.5 °C|41.5 °C|1200 rpm", "8 °C|141.25 °C|7 rpm"}},
        {"equal widths", 1, {"40.5 °C|41.5 °C|1200 rpm", "42.5 °C|43.5 °C|1300 rpm"}},
        {"right to left text and back", 1,
         {"40.5 °C|41.5 °C|1200 rpm", QStringLiteral("40.5 °C|%1 41|1200 rpm").arg(QString::fromUtf8("מעלות")), "8 °C|41.5 °C|7 rpm"}},
        {"centred, right to left", 2, {"40.5 °C|41.5 °C|1200 rpm", QStringLiteral("%1|41.5 °C|7 rpm").arg(QString::fromUtf8("חם"))}},
    };
    // Where each cell's value starts and ends in the laid-out first line, without the margin.
    const auto places = [](const TEVSensorWindowController& window) {
        // Asking the layout for a block's place needs a non-const document. The bounding-rect call
        // makes sure the block has lines before they are read, as xAt does.
        auto* document = const_cast<QTextDocument*>(window.document());
        const QTextBlock block = document->firstBlock();
        document->documentLayout()->blockBoundingRect(block);
        const QString text = block.text();
        const auto x = [&](qsizetype position) { return block.layout()->lineForTextPosition(int(position)).cursorToX(int(position)); };
        QList<std::pair<double, double>> found;
        qsizetype start = 0;
        // Empty parts are skipped, including the one before a leading tab, and start advances by
        // the part's length plus one for its tab. For "\t40.5 °C\t8 °C" this records (x(1), x(8))
        // and then (x(9), x(13)).
        for (const QString& part : text.split(QLatin1Char('\t'))) {
            if (!part.isEmpty())
                found.append({x(start), x(start + part.size())});
            start += part.size() + 1;
        }
        return found;
    };
    // A fourth, widest value keeps the cells' size through every tick.
    const auto show = [](TEVSensorWindowController& window, const QString& tick) {
        window.removeAllValues();
        // The ten-digit fourth value is wider than any tick's values, so the cell size, and with
        // it every tab stop, stays the same across ticks.
        const QStringList values = (tick + QStringLiteral("|0000000000")).split(QLatin1Char('|'));
        for (qsizetype i = 0; i < values.size(); ++i)
            window.addStringValue(values.at(i), gauge(QStringLiteral("Sensor %1").arg(i)));
        window.updateWindow();
    };
    for (const Row& row : rows) {
        // An empty name keeps the windows away from the shared records.
        auto edited = make(0, QString());
        edited->setAlignment(row.alignment);
        // The first show sizes the cells from four widest values; every later tick must keep that
        // size.
        show(*edited, QStringLiteral("0000000000|0000000000|0000000000"));
        const QSizeF cell = edited->cellSize();
        for (qsizetype t = 0; t < row.ticks.size(); ++t) {
            SCOPED_TRACE(testing::Message() << row.name << ", tick " << t);
            const QTextDocument* before = edited->document();
            show(*edited, row.ticks.at(t));
            ASSERT_EQ(edited->cellSize(), cell);
            // A tick counts as left to right when none of its characters lie in the Unicode Hebrew
            // block, U+0590 to U+05FF.
            const bool leftToRight = std::none_of(row.ticks.at(t).cbegin(), row.ticks.at(t).cend(),
                                                  [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x05ff; });
            // Edited in place, not built anew; text from the right has the whole text built again.
            EXPECT_EQ(edited->document() == before, leftToRight);
            auto built = make(0, QString());
            built->setAlignment(row.alignment);
            show(*built, row.ticks.at(t));
            ASSERT_EQ(built->cellSize(), cell);
            const auto shown = places(*edited);
            // Each tick is shown in a second, new window, which is the reference the edited
            // window's placements must match.
            const auto expected = places(*built);
            ASSERT_EQ(shown.size(), 4);
            ASSERT_EQ(expected.size(), 4);
            for (int c = 0; c < 4; ++c) {
                // The edited and the built layouts must agree within 0.05 at both ends of every
                // value.
                EXPECT_NEAR(shown.at(c).first, expected.at(c).first, 0.05) << c;
                EXPECT_NEAR(shown.at(c).second, expected.at(c).second, 0.05) << c;
                // Right-to-left ticks are checked only against the built text, not against the
                // cell edges.
                if (!leftToRight)
                    continue;
                // In a right-to-left run, cursorToX at the start can lie right of the end, so the
                // edges are ordered first.
                const double end = std::max(shown.at(c).first, shown.at(c).second);
                const double begin = std::min(shown.at(c).first, shown.at(c).second);
                // Each value's reference point must sit on its cell's line. For left, that is the
                // start, at c cells. For centre, it is the midpoint, at c + 0.5 cells. For right,
                // it is the end, at c + 1 cells. For example, with 150-wide cells the
                // right-aligned value in cell 1 must end at 300, without the margin.
                const double at = row.alignment == 0 ? begin - c * cell.width()
                                  : row.alignment == 2 ? (begin + end) / 2 - (c + 0.5) * cell.width()
                                                       : end - (c + 1) * cell.width();
                EXPECT_NEAR(at, 0.0, 0.05) << c;
            }
        }
    }
}

// The sensor window lays its cells out one by one; they must look, measure and answer a pointer as the text
// engine's own layout of the same text with its tab stops.
TEST_F(SensorWindowTest, CellsLaidOutOneByOneLookAsTheTextEnginesLine)
{
    using platform::Color;
    struct Row {
        const char* name;
        quint64 alignment;
        float ratio;
        bool oneColor;
        QStringList values;
        bool select = false;
        // A row with cellByCell false expects the window's layout to be of the same class as the
        // clone's own text layout.
        bool cellByCell = true; // false: laid out by the text engine
    } rows[] = {
        {"right", 1, 2.4f, false, {"40.5 °C", "8 °C", "1200 rpm", "0.93 V"}},
        {"centred", 2, 2.4f, false, {"40.5 °C", "8 °C", "1200 rpm", "0.93 V"}},
        {"left", 0, 2.4f, false, {"40.5 °C", "8 °C", "1200 rpm", "0.93 V"}},
        {"names in the value font", 1, 0.5f, false, {"40.5 °C", "8 °C", "1200 rpm"}},
        {"one colour", 2, 2.4f, true, {"40.5 °C", "8 °C", "1200 rpm"}},
        {"blanks within values", 1, 2.4f, false, {"40.5  °C", "8 ° C", "fan 2"}},
        {"blanks after values", 1, 2.4f, false, {"40.5 °C ", "8 °C  ", "fi ffl"}, false, false},
        {"left, blanks after values", 0, 2.4f, false, {"40.5 °C ", "8 °C  ", "fi ffl"}, false, false},
        {"a blank before a value", 1, 2.4f, false, {"40.5 °C", " 8 °C", "fi ffl"}, false, false},
        {"a value of blanks", 2, 2.4f, false, {"40.5 °C", "  ", "fi ffl"}, false, false},
        {"selected across cells", 1, 2.4f, false, {"40.5 °C", "8 °C", "1200 rpm"}, true},
        {"left, selected", 0, 2.4f, false, {"40.5 °C", "8 °C", "1200 rpm"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto window = make(0, QString());
        window->setAlignment(row.alignment);
        window->setLabelRatio(row.ratio);
        if (row.oneColor)
            window->setFixedForegroundColor(Color::rgb(Color::Space::DeviceRGB, 0.1f, 0.3f, 0.9f));
        window->removeAllValues();
        for (qsizetype i = 0; i < row.values.size(); ++i)
            window->addStringValue(row.values.at(i), gauge(QStringLiteral("Sensor %1").arg(i), i == 1));
        window->updateWindow();
        auto* cells = const_cast<QTextDocument*>(window->document());
        // The clone is laid out by the document's own text engine and serves as the reference
        // line. Setting the same text width makes any wrapping agree with the window's.
        std::unique_ptr<QTextDocument> line(cells->clone());
        line->setTextWidth(cells->textWidth());
        // The rows with blanks at a value's edge, or a value made only of blanks, expect the same
        // layout class as the clone. The other rows expect a different class.
        EXPECT_EQ(cells->documentLayout()->metaObject() != line->documentLayout()->metaObject(), row.cellByCell);
        EXPECT_EQ(cells->documentLayout()->documentSize(), line->documentLayout()->documentSize());
        // Every block, both the value line and the name line, must start at the same height in
        // both layouts.
        for (QTextBlock a = cells->begin(), b = line->begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next())
            EXPECT_EQ(cells->documentLayout()->blockBoundingRect(a).top(), line->documentLayout()->blockBoundingRect(b).top());
        const QSize size = ceilSize(line->documentLayout()->documentSize());
        // Renders a document onto a white image of the reference size, so the two layouts can be
        // compared pixel by pixel.
        const auto picture = [&](QTextDocument& document) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(QPointF(0, 0), size);
            if (row.select) {
                QAbstractTextDocumentLayout::Selection selection;
                selection.cursor = QTextCursor(&document);
                selection.cursor.setPosition(3);
                // A block's length includes its separator, so this position lies 6 characters into
                // the second block. The selection therefore runs from inside the first value,
                // across cells and into the names.
                selection.cursor.setPosition(document.firstBlock().length() + 6, QTextCursor::KeepAnchor);
                selection.format.setBackground(Qt::darkBlue);
                selection.format.setForeground(Qt::white);
                context.selections.append(selection);
            }
            document.documentLayout()->draw(&painter, context);
            return image;
        };
        // Pixel equality: fonts, colours, inverted background and selection must all come out the
        // same.
        EXPECT_TRUE(picture(*cells) == picture(*line));
        // A pointer on a value's text finds the same place in it.
        const QTextBlock first = line->firstBlock();
        const QTextLine engineLine = first.layout()->lineAt(0);
        // Every character except tabs is tried; the last position is left out because the length
        // counts the block separator.
        for (qsizetype at = 0; at < first.length() - 1; ++at) {
            if (first.text().at(at) == QLatin1Char('\t'))
                continue;
            // The point lies at the horizontal centre of character at, on the middle height of the
            // first line.
            const QPointF point(line->documentMargin() + (engineLine.cursorToX(int(at)) + engineLine.cursorToX(int(at + 1))) / 2,
                                line->documentMargin() + engineLine.height() / 2);
            // Both hit-test modes must return the same document position in both layouts.
            EXPECT_EQ(cells->documentLayout()->hitTest(point, Qt::FuzzyHit), line->documentLayout()->hitTest(point, Qt::FuzzyHit)) << at;
            EXPECT_EQ(cells->documentLayout()->hitTest(point, Qt::ExactHit), line->documentLayout()->hitTest(point, Qt::ExactHit)) << at;
        }
    }
}

// A changed value is measured as a line alone; a cell must measure as the text of its value and name does.
TEST_F(SensorWindowTest, ACellMeasuredByItsLinesIsAsLargeAsItsText)
{
    // The rows cover several scripts, combining marks, an emoji, blanks around the text, an empty
    // value and an empty name.
    struct Row {
        QString value, name;
        double size;
        float ratio;
    } rows[] = {
        {"40.5 °C", "CPU Core 1", 24, 2.4f},
        {"1200 rpm", "Exhaust fan speed of the right side", 24, 2.4f},
        {"8", "A", 11, 1.0f},
        {"0.93 V", "Battery", 30, 0.5f},
        {QString::fromUtf8("温度 40 °C"), "GPU", 24, 2.4f},
        {QString::fromUtf8("\u0664\u0660 \u00b0\u0645"), QString::fromUtf8("حرارة"), 24, 2.4f},
        {QString::fromUtf8("🔥 50 °C"), "Hot", 18, 2.4f},
        {QString::fromUtf8("e\u0301 12"), "Combining", 24, 2.4f},
        {"40.5 °C ", " padded ", 24, 2.4f},
        {"", "No value", 24, 2.4f},
        {"12 W", "", 24, 2.4f},
    };
    // Each row is checked for cells side by side and for cells stacked vertically.
    for (const bool vertical : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.value.toStdString() << " / " << row.name.toStdString() << " " << vertical);
            auto window = make(0, QString());
            window->setHasVerticalLayout(vertical);
            QFont base(QStringLiteral("DejaVu Sans"));
            base.setPointSizeF(row.size);
            const auto label = TEVSensorWindowController::nameFontForBaseFont(base, row.ratio);
            // measuredCell measures the value and name as one text. cellFromLines measures them
            // line by line, and the two must agree exactly.
            const QSizeF text = window->measuredCell(row.value, row.name, base, label);
            const QSizeF lines = window->cellFromLines(row.value, row.name, base, label);
            EXPECT_DOUBLE_EQ(lines.width(), text.width());
            EXPECT_DOUBLE_EQ(lines.height(), text.height());
        }
}

// A new value that cannot widen the cells is not shaped: its width is bounded from its characters' advances.
TEST_F(SensorWindowTest, AValuesBoundIsNeverNarrowerThanItsLineAndScriptsThatShapeHaveNone)
{
    // bounded marks the rows where lineBound must return a size rather than nothing.
    struct Row {
        QString text;
        double size;
        bool bold;
        bool bounded;
    } rows[] = {
        {"40.5 °C", 24, false, true},
        {"16.9736 V", 11, false, true},
        {"1 234,5 W", 30, true, true},
        {"WAVAWAV T.Y. Te", 24, true, true},
        {"ffi ffl fi", 24, false, true},
        {QString::fromUtf8("µA – 12 ‰ ℃"), 18, false, true},
        {"  padded  ", 24, false, true},
        {QString::fromUtf8("温度 40"), 24, false, false},
        {QString::fromUtf8("\u0664\u0660 \u0645"), 24, false, false},
        {QString::fromUtf8("e\u0301 12"), 24, false, false},
        {QString::fromUtf8("🔥 50"), 24, false, false},
        {"a\tb", 24, false, false},
        {"", 24, false, false},
    };
    auto window = make(0, QString());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(row.size);
        font.setBold(row.bold);
        // A bound, where it is given, may be wider than the shaped line but never narrower, and it
        // must be exactly as high.
        const std::optional<QSizeF> bound = window->lineBound(row.text, font);
        ASSERT_EQ(bound.has_value(), row.bounded);
        if (!bound)
            continue;
        const QSizeF line = TEVSensorWindowController::lineSize(row.text, font);
        EXPECT_GE(bound->width(), line.width());
        EXPECT_DOUBLE_EQ(bound->height(), line.height());
    }
    // A font that spaces its letters has no bound.
    QFont spaced(QStringLiteral("DejaVu Sans"));
    // Letter spacing alone takes the bound away, even for text that is bounded in the plain font.
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    EXPECT_FALSE(window->lineBound(QStringLiteral("40 °C"), spaced));
}

// Whether a value was shaped or bounded, the cells are as large as the largest measured cell, also after the
// widest value narrowed.
TEST_F(SensorWindowTest, CellsFollowTheWidestValueTickByTickThoughFewAreShaped)
{
    // The gauges keep these names through every tick; only the values change.
    const QStringList names = {QStringLiteral("A"), QStringLiteral("Fan"), QStringLiteral("B")};
    // Between ticks the widest value appears, narrows, moves to another cell and turns to CJK
    // text, so the cells must both grow and shrink.
    const QList<QStringList> ticks = {
        {"1", "2", "3"},
        {"12345 rpm", "2", "3"},
        {"1", "2", "3"},
        {"1", "WWWWW", "3"},
        {"1", "WWWWW", "WWWWWW"},
        {QString::fromUtf8("温度 40 °C"), "1", "1"},
        {"1", "1", "1"},
    };
    for (const bool vertical : {false, true}) {
        auto window = make(0);
        window->setHasVerticalLayout(vertical);
        std::vector<std::shared_ptr<TEVGauge>> gauges;
        for (const QString& name : names)
            gauges.push_back(gauge(name));
        const QFont base = TEVTextAttributeProcessor::systemFontOfSize(24);
        const auto label = TEVSensorWindowController::nameFontForBaseFont(base, 2.4f);
        // Cells side by side get one blank's advance of the value font between them; stacked cells
        // get none.
        const double gap = vertical ? 0.0 : QFontMetricsF(base).horizontalAdvance(' ');
        for (const QStringList& values : ticks) {
            SCOPED_TRACE(testing::Message() << values.join(QLatin1Char('|')).toStdString() << " " << vertical);
            window->removeAllValues();
            QSizeF largest(0, 0);
            for (qsizetype i = 0; i < values.size(); ++i) {
                window->addStringValue(values.at(i), gauges.at(std::size_t(i)));
                // Only this tick's values decide the size. After "12345 rpm" goes back to "1", the
                // cells must shrink to the largest current cell.
                largest = largest.expandedTo(window->cellFromLines(values.at(i), names.at(i), base, label));
            }
            window->updateWindow();
            // Each cell is the largest measured cell plus 4, plus the gap across. For example, a
            // largest cell 140 wide with a blank of 7 gives a cell 151 wide.
            EXPECT_DOUBLE_EQ(window->cellSize().width(), largest.width() + 4 + gap);
            EXPECT_DOUBLE_EQ(window->cellSize().height(), largest.height() + 4);
        }
    }
}

TEST_F(SensorWindowTest, CellsAndTextSizeComeFromTheLargestMeasuredValue)
{
    for (const bool vertical : {false, true}) {
        auto window = make(0);
        window->setHasVerticalLayout(vertical);
        window->removeAllValues();
        window->addStringValue(QStringLiteral("1"), gauge(QStringLiteral("Fan")));
        window->addStringValue(QStringLiteral("12345 rpm"), gauge(QStringLiteral("Exhaust fan speed")));
        window->updateWindow();

        // The reference size is built by hand from the widest value in the value font, followed by
        // its name in the label font.
        TEVTextAttributeProcessor builder;
        builder.setCurrentFont(TEVTextAttributeProcessor::systemFontOfSize(24));
        builder.appendString(QStringLiteral("12345 rpm\n"));
        builder.setCurrentFont(*TEVSensorWindowController::nameFontForBaseFont(builder.currentFont(), 2.4f));
        builder.appendString(vertical ? QStringLiteral("Exhaust fan speed\n") : QStringLiteral("Exhaust fan speed"));
        const QSizeF largest = builder.size();
        // Cells side by side keep a blank of the value font between the widest values.
        const double gap = vertical ? 0.0 : QFontMetricsF(TEVTextAttributeProcessor::systemFontOfSize(24)).horizontalAdvance(' ');
        // The gap must be a real width of more than 2 in the horizontal layout, or the width check
        // could not tell it apart from the padding.
        EXPECT_TRUE(vertical || gap > 2.0) << gap;
        EXPECT_DOUBLE_EQ(window->cellSize().width(), largest.width() + 4 + gap) << vertical;
        EXPECT_DOUBLE_EQ(window->cellSize().height(), largest.height() + 4) << vertical;
        const QSizeF cell = window->cellSize();
        // The shown text holds two cells along the layout's direction, plus 10 on each axis. For
        // example, 150 × 80 cells side by side give 310 × 90.
        const QSizeF expected = vertical ? QSizeF(cell.width() + 10, 2 * cell.height() + 10)
                                         : QSizeF(2 * cell.width() + 10, cell.height() + 10);
        EXPECT_EQ(window->lastDisplayedTextSize(), expected) << vertical;
        // The shown text is as high as the cells say: the layout and the measurement agree.
        auto* shown = const_cast<QTextDocument*>(window->document());
        // The laid-out height is the expected height less 4 for each row of cells: one row side by
        // side, two stacked. It must match within one unit.
        EXPECT_NEAR(shown->documentLayout()->documentSize().height(), expected.height() - 4 * (vertical ? 2 : 1), 1.0) << vertical;
    }
}

TEST_F(SensorWindowTest, AnEmptyListShowsNoTextAndKeepsTheSize)
{
    // Both window styles must keep their size when the list empties.
    for (const qint64 style : {0, 1}) {
        auto window = make(style, QString());
        fill(*window, 2);
        const QSize before = window->sensorWindow()->size();
        const QSizeF text = window->lastDisplayedTextSize();
        fill(*window, 0);
        // An empty list clears the text, while the window and the recorded text size stay as the
        // last non-empty tick left them.
        EXPECT_TRUE(window->document()->isEmpty()) << style;
        EXPECT_EQ(window->sensorWindow()->size(), before) << style;
        EXPECT_EQ(window->lastDisplayedTextSize(), text) << style;
    }
}

TEST_F(SensorWindowTest, OnlyTheValueOfAnAlertingGaugeIsInverted)
{
    // With alertFirst set, only gauge 0 alerts, and its name must stay uninverted.
    for (const bool vertical : {false, true}) {
        auto window = make(0);
        window->setHasVerticalLayout(vertical);
        fill(*window, 2, true);
        const QTextDocument& document = *window->document();
        QStringList inverted;
        // Every fragment with a background brush is collected. Tabs and blanks are removed so that
        // only the inverted text is compared.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().background().style() != Qt::NoBrush)
                    inverted.append(it.fragment().text().trimmed());
        EXPECT_EQ(inverted.join(QLatin1Char('|')).remove(QLatin1Char('\t')), QStringLiteral("40.5 °C")) << vertical;
    }
}

// A tick that changes only values edits the shown text in place; it must read and look as a text built anew.
TEST_F(SensorWindowTest, ValuesChangedInPlaceLookAsABuiltText)
{
    // At tick 0 value i is "(40+i).5 °C". At tick 1, every third value is unchanged, those with i
    // % 3 == 1 become the shorter "(7+i) °C", and the rest become "(48-i).5 °C" of the same
    // length. For example, i = 1 gives "8 °C", i = 2 gives "46.5 °C" and i = 3 stays "43.5 °C".
    const auto values = [](int tick, int i) {
        return tick == 0 || i % 3 == 0 ? QStringLiteral("%1.5 °C").arg(40 + i)
                                       : i % 3 == 1 ? QStringLiteral("%1 °C").arg(7 + i) : QStringLiteral("%1.5 °C").arg(48 - i);
    };
    const auto show = [&](TEVSensorWindowController& window, int tick) {
        window.removeAllValues();
        for (int i = 0; i < 7; ++i)
            window.addStringValue(values(tick, i), gauge(QStringLiteral("Sensor %1").arg(i), i == 2));
        window.updateWindow();
    };
    // What the window system was given to show: after an edit, only what was repainted is new.
    const auto picture = [](TEVSensorWindowController& window) {
        // Pending paints are handled first, so the grab shows what the window system last
        // received.
        QApplication::processEvents();
        auto* text = window.sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
        // grabWindow takes coordinates within the window, so the viewport's origin is mapped into
        // the window first.
        const QPoint at = text->viewport()->mapTo(window.sensorWindow(), QPoint(0, 0));
        return window.sensorWindow()->screen()->grabWindow(window.sensorWindow()->winId(), at.x(), at.y(),
                                                          text->viewport()->width(), text->viewport()->height()).toImage();
    };
    for (const bool vertical : {false, true})
        for (const quint64 alignment : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << vertical << " " << alignment);
            auto edited = make(0, QString());
            auto built = make(0, QString());
            for (auto* window : {edited.get(), built.get()}) {
                window->setHasVerticalLayout(vertical);
                window->setAlignment(alignment);
            }
            // The edited window starts at tick 0 and later moves to tick 1, while the built window
            // shows tick 1 from the start.
            show(*edited, 0);
            show(*built, 1);
            for (auto* window : {edited.get(), built.get()}) {
                window->showWindow();
                // Smaller than its text and scrolled, the repainted cells are found where they are shown.
                window->sensorWindow()->resize(window->sensorWindow()->minimumSize());
                QApplication::processEvents();
                auto* text = window->sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
                // At minimum size the text cannot fit, so at least one scroll bar must show.
                EXPECT_TRUE(text->horizontalScrollBar()->isVisible() || text->verticalScrollBar()->isVisible());
                // Both windows are scrolled alike. QScrollBar clamps a value to its range, so a
                // bar with less room stops at its maximum.
                text->horizontalScrollBar()->setValue(37);
                text->verticalScrollBar()->setValue(11);
            }
            // The first grab lets the window system hold tick 0. The grab after the edit then
            // shows only what was repainted on top of it.
            picture(*edited);
            const QTextDocument* before = edited->document();
            show(*edited, 1);
            // The same document object means the tick edited the text in place.
            EXPECT_EQ(edited->document(), before);
            EXPECT_EQ(edited->document()->toPlainText(), built->document()->toPlainText());
            EXPECT_EQ(edited->sensorWindow()->size(), built->sensorWindow()->size());
            // What reached the screen after the in-place edit must equal the new window's picture
            // at the same scroll offsets.
            EXPECT_TRUE(picture(*edited) == picture(*built));
        }
}

// A tick lays out only the changed values the view shows; whatever shows more of the text, or reads it, puts the
// others in first.
TEST_F(SensorWindowTest, ValuesOutOfTheViewWaitUntilTheyAreSeenOrRead)
{
    // Value i of a tick is "(tick × 30 + i).5 °C", so every one of the 24 values differs between
    // ticks 0, 1 and 2. For example, tick 1 with i = 3 gives "33.5 °C".
    const auto values = [](int tick) {
        QStringList all;
        for (int i = 0; i < 24; ++i)
            all.append(QStringLiteral("%1.5 °C").arg(tick * 30 + i));
        return all;
    };
    const auto show = [](TEVSensorWindowController& window, const QStringList& all) {
        window.removeAllValues();
        for (qsizetype i = 0; i < all.size(); ++i)
            window.addStringValue(all.at(i), gauge(QStringLiteral("Sensor %1").arg(i)));
        window.updateWindow();
    };
    using Act = std::function<void(TEVSensorWindowController&, QTextEdit&)>;
    const struct Row {
        const char* what;
        Act act;
    } rows[] = {
        {"scrolled to the end", [](TEVSensorWindowController&, QTextEdit& text) { text.horizontalScrollBar()->setValue(text.horizontalScrollBar()->maximum()); }},
        {"made wider", [](TEVSensorWindowController& window, QTextEdit&) { window.sensorWindow()->resize(window.sensorWindow()->size() + QSize(300, 0)); }},
        {"clicked", [](TEVSensorWindowController&, QTextEdit& text) { QTest::mouseClick(text.viewport(), Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"all selected", [](TEVSensorWindowController&, QTextEdit& text) { text.selectAll(); }},
        {"its text read", [](TEVSensorWindowController& window, QTextEdit&) { window.document(); }},
    };
    auto built = make(0, QString());
    // The reference text of tick 1, built in a window that was never shown.
    show(*built, values(1));
    const QString expected = built->document()->toPlainText();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto edited = make(0, QString());
        show(*edited, values(0));
        edited->showWindow();
        // At minimum size most of the 24 cells lie outside the view.
        edited->sensorWindow()->resize(edited->sensorWindow()->minimumSize());
        QApplication::processEvents();
        auto* text = edited->sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
        // The counters belong to SensorGridLayout, so the view's document must use it.
        const auto* cells = dynamic_cast<const SensorGridLayout*>(text->document()->documentLayout());
        ASSERT_TRUE(cells);
        const qsizetype before = cells->cellsLaidOut();
        show(*edited, values(1));
        QApplication::processEvents();
        // Only the changed cells in view are laid out at the tick: more than none, fewer than all
        // 24.
        const qsizetype laidOut = cells->cellsLaidOut() - before;
        EXPECT_GT(laidOut, 0);
        EXPECT_LT(laidOut, 24);
        // Until an act shows or reads more, the values out of view still hold tick 0.
        EXPECT_NE(text->document()->toPlainText(), expected);
        row.act(*edited, *text);
        QApplication::processEvents();
        EXPECT_EQ(text->document()->toPlainText(), expected);
        // After the act, all 24 changed cells have been laid out once, counted from before the
        // tick.
        EXPECT_EQ(cells->cellsLaidOut() - before, 24);
        // While some of the text is selected, every tick puts all its values in: a menu may copy it.
        if (text->textCursor().hasSelection()) {
            // A third tick with a selection still present must bring the whole text up to date
            // without any further act.
            show(*edited, values(2));
            auto again = make(0, QString());
            show(*again, values(2));
            EXPECT_EQ(text->document()->toPlainText(), again->document()->toPlainText());
        }
    }
    // A closed window lays out none, and all once it is shown again.
    auto closed = make(0, QString());
    // The window is shown once so that its text has a layout, then hidden before the next tick.
    show(*closed, values(0));
    closed->showWindow();
    QApplication::processEvents();
    closed->sensorWindow()->hide();
    auto* text = closed->sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
    const auto* cells = dynamic_cast<const SensorGridLayout*>(text->document()->documentLayout());
    const qsizetype before = cells->cellsLaidOut();
    show(*closed, values(1));
    // While hidden, a tick lays out no cells at all.
    EXPECT_EQ(cells->cellsLaidOut(), before);
    closed->showWindow();
    QApplication::processEvents();
    // Showing the window again brings in every value of the tick it missed.
    EXPECT_EQ(text->document()->toPlainText(), expected);
}

// A screen reader started after values began to wait out of the view reads the text without asking first: from
// the next tick on it reads the last tick's values, also where that tick changed none of the ones that waited.
// The document, asked for, is the same.
TEST_F(SensorWindowTest, AScreenReaderStartedLateReadsTheLastTicksValues)
{
    // Value 0 is the tick number. The others are 30 + i at tick 0 and 60 + i from tick 1 on. So
    // tick 2 differs from tick 1 only in the first value, and for example i = 5 reads "35.5 °C"
    // and then "65.5 °C".
    const auto show = [](TEVSensorWindowController& window, int tick) {
        window.removeAllValues();
        for (int i = 0; i < 24; ++i)
            window.addStringValue(QStringLiteral("%1.5 °C").arg(i == 0 ? tick : 30 + i + (tick > 0 ? 30 : 0)),
                                  gauge(QStringLiteral("Sensor %1").arg(i)));
        window.updateWindow();
    };
    // The platform's accessibility bridge is reached through Qt's private API. The scope guard
    // turns it off even when an assertion ends the test early.
    QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_TRUE(bridge);
    const auto stop = qScopeGuard([bridge] { bridge->setActive(false); });
    using Read = std::function<QString(TEVSensorWindowController&, QTextEdit&)>;
    const struct Row {
        const char* what;
        Read read;
    } rows[] = {
        {"a screen reader's accessible text", [bridge](TEVSensorWindowController&, QTextEdit& text) {
             // The bridge is switched on only here, after the tick whose values wait out of view,
             // so the screen reader starts late.
             bridge->setActive(true);
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&text);
             QAccessibleTextInterface* readable = accessible ? accessible->textInterface() : nullptr;
             // The whole accessible text is read, from 0 to the character count.
             return readable ? readable->text(0, readable->characterCount()) : QString();
         }},
        {"the document", [](TEVSensorWindowController& window, QTextEdit&) { return window.document()->toPlainText(); }},
    };
    auto built = make(0, QString());
    show(*built, 2);
    const QString expected = built->document()->toPlainText();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto window = make(0, QString());
        show(*window, 0);
        window->showWindow();
        window->sensorWindow()->resize(window->sensorWindow()->minimumSize());
        QApplication::processEvents();
        auto* text = window->sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
        ASSERT_TRUE(text);
        // Every value but the first changes; most of them lie out of the view and wait.
        show(*window, 1);
        QApplication::processEvents();
        ASSERT_NE(text->document()->toPlainText(), expected);
        // The first read starts the reader; its result is not compared.
        row.read(*window, *text);
        // The next tick changes the first value only, which is in view.
        show(*window, 2);
        QApplication::processEvents();
        // Though tick 2 changed only the value in view, the read must match the built text of tick
        // 2, including the values that waited since tick 1.
        EXPECT_EQ(row.read(*window, *text), expected);
        // The bridge is turned off so the next row's reader also starts late.
        bridge->setActive(false);
    }
}

// A tick lays out again only the cells whose values changed, shaping only texts not shown before in their fonts,
// and each stands, draws and answers a pointer as in a text built anew; the line the view reads for a cursor is
// not laid out for a tick.
TEST_F(SensorWindowTest, OnlyChangedCellsAreLaidOutAgainWhereABuiltTextHasThem)
{
    struct Row {
        const char* name;
        quint64 alignment;
        QString tick; // the second tick's values, "|" between cells; the first has 40.5 °C, 41.5 °C, ...
        int changed;
        // shaped counts texts shaped anew; -1 means every changed cell was shaped.
        int shaped = -1; // -1: as many as changed
    } rows[] = {
        {"right, nothing changed", 1, "40.5 °C|41.5 °C|42.5 °C|43.5 °C|44.5 °C", 0},
        {"right, one of the same width", 1, "40.5 °C|41.5 °C|47.5 °C|43.5 °C|44.5 °C", 1},
        {"right, narrower and wider", 1, "8 °C|41.5 °C|42.5 °C|143.25 °C|44.5 °C", 2},
        {"right, the alerting value", 1, "40.5 °C|9 °C|42.5 °C|43.5 °C|44.5 °C", 1},
        {"right, the last", 1, "40.5 °C|41.5 °C|42.5 °C|43.5 °C|4 °C", 1},
        {"centred", 2, "8 °C|41.5 °C|42.5 °C|143.25 °C|44.5 °C", 2},
        {"centred, the alerting value", 2, "40.5 °C|141.5 °C|42.5 °C|43.5 °C|44.5 °C", 1},
        {"left", 0, "8 °C|41.5 °C|42.5 °C|143.25 °C|4 °C", 3},
        {"left, the alerting value", 0, "40.5 °C|1 °C|42.5 °C|43.5 °C|44.5 °C", 1},
        {"right, values other cells showed", 1, "41.5 °C|40.5 °C|44.5 °C|43.5 °C|42.5 °C", 4, 0},
        {"left, texts swapped and one new", 0, "41.5 °C|40.5 °C|42.5 °C|43.5 °C|7 °C", 3, 1},
        {"centred, the alerting value takes another's", 2, "40.5 °C|43.5 °C|42.5 °C|43.5 °C|44.5 °C", 1, 0},
        {"right, a value reading as a name in the label font", 1, "40.5 °C|41.5 °C|Sensor 3|43.5 °C|44.5 °C", 1, 1},
    };
    const auto show = [](TEVSensorWindowController& window, const QStringList& values) {
        window.removeAllValues();
        // A widest value keeps the cells' size.
        for (qsizetype i = 0; i <= values.size(); ++i)
            window.addStringValue(i < values.size() ? values.at(i) : QStringLiteral("0000000000"),
                                  gauge(QStringLiteral("Sensor %1").arg(i), i == 1));
        window.updateWindow();
    };
    const auto cells = [](const TEVSensorWindowController& window) {
        // Returns null when the document's layout is not a SensorGridLayout; the callers assert
        // before they read any counter.
        return dynamic_cast<const SensorGridLayout*>(window.document()->documentLayout());
    };
    // Every row's second tick is compared against this first tick's five values.
    const QStringList first = QStringLiteral("40.5 °C|41.5 °C|42.5 °C|43.5 °C|44.5 °C").split(QLatin1Char('|'));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto edited = make(0, QString());
        auto built = make(0, QString());
        edited->setAlignment(row.alignment);
        built->setAlignment(row.alignment);
        show(*edited, first);
        edited->showWindow();
        // Pending events are handled, so the first tick's layout is complete before the counters
        // are read.
        QApplication::processEvents();
        const QTextDocument* before = edited->document();
        ASSERT_TRUE(cells(*edited));
        const qsizetype laidOut = cells(*edited)->cellsLaidOut();
        const qsizetype shaped = cells(*edited)->cellsShaped();
        show(*edited, row.tick.split(QLatin1Char('|')));
        QApplication::processEvents();
        ASSERT_EQ(edited->document(), before);
        // Exactly the cells whose strings differ are laid out again; a row with no change lays out
        // none.
        EXPECT_EQ(cells(*edited)->cellsLaidOut() - laidOut, row.changed);
        EXPECT_EQ(cells(*edited)->cellsShaped() - shaped, row.shaped < 0 ? row.changed : row.shaped);
        if (row.changed > 0) {
            // After a changing tick, the first block has no text-engine lines. A tick does not lay
            // out the line the view reads for a cursor.
            EXPECT_EQ(edited->document()->firstBlock().layout()->lineCount(), 0);
        }
        show(*built, row.tick.split(QLatin1Char('|')));
        ASSERT_TRUE(cells(*built));
        ASSERT_EQ(edited->cellSize(), built->cellSize());
        auto* shown = const_cast<QTextDocument*>(edited->document());
        auto* fresh = const_cast<QTextDocument*>(built->document());
        EXPECT_EQ(shown->toPlainText(), fresh->toPlainText());
        EXPECT_EQ(shown->documentLayout()->documentSize(), fresh->documentLayout()->documentSize());
        // The image size comes from the built document; the edited one must already match it, as
        // checked just above.
        const QSize size = ceilSize(fresh->documentLayout()->documentSize());
        const auto picture = [&size](QTextDocument& document) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(QPointF(0, 0), size);
            document.documentLayout()->draw(&painter, context);
            return image;
        };
        EXPECT_TRUE(picture(*shown) == picture(*fresh));
        // A pointer anywhere along both lines finds the same place.
        for (double x = 0; x < size.width(); x += 3)
            for (const double y : {size.height() * 0.25, size.height() * 0.75}) {
                EXPECT_EQ(shown->documentLayout()->hitTest({x, y}, Qt::FuzzyHit), fresh->documentLayout()->hitTest({x, y}, Qt::FuzzyHit)) << x;
                EXPECT_EQ(shown->documentLayout()->hitTest({x, y}, Qt::ExactHit), fresh->documentLayout()->hitTest({x, y}, Qt::ExactHit)) << x;
            }
        // The view's own lines, laid out when it asks, stand where the built text's do.
        for (QTextBlock a = shown->begin(), b = fresh->begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
            // Asking for a block's rect lays out its lines on demand; both place and line
            // positions must match the built text.
            EXPECT_EQ(shown->documentLayout()->blockBoundingRect(a), fresh->documentLayout()->blockBoundingRect(b));
            ASSERT_EQ(a.layout()->lineCount(), b.layout()->lineCount());
            for (int i = 0; i < a.layout()->lineCount(); ++i)
                EXPECT_EQ(a.layout()->lineAt(i).position(), b.layout()->lineAt(i).position()) << i;
        }
    }
}

// The measures of cells' texts kept for texts seen again are bounded: a text seen now and then stays kept
// through thousands of others, one not seen for as long is shaped again.
TEST(SensorGridLayout, KeptMeasuresAreBoundedAndKeepTextsStillSeen)
{
    QTextDocument document;
    // Undo is turned off, so each put's edit is not kept on a stack.
    document.setUndoRedoEnabled(false);
    document.setPlainText(QStringLiteral("\t40.5 °C\t41.5 °C"));
    // The layout is installed as the document's own, so the cursor edits below reach it as a
    // tick's edits would.
    auto* cells = new SensorGridLayout(&document, 150, QTextOption::RightTab);
    document.setDocumentLayout(cells);
    // Puts `text` in the first cell as a tick does; how many texts that shaped.
    const auto put = [&](const QString& text) {
        const qsizetype before = cells->cellsShaped();
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        cursor.setPosition(1);
        // The next tab after position 1 ends the first value. In "\t40.5 °C\t41.5 °C" it is at 8,
        // so the selection covers characters 1 to 8, the text "40.5 °C".
        cursor.setPosition(int(document.toPlainText().indexOf(QLatin1Char('\t'), 1)), QTextCursor::KeepAnchor);
        cursor.insertText(text);
        cursor.endEditBlock();
        return cells->cellsShaped() - before;
    };
    qsizetype shapedAgain = 0;
    // 3000 new texts pass through. At i = 0, 500, …, 2500, six times in all, "40.5 °C" is put
    // back, and none of those puts may shape it.
    for (int i = 0; i < 3000; ++i) {
        put(QStringLiteral("%1 rpm").arg(i));
        if (i % 500 == 0)
            shapedAgain += put(QStringLiteral("40.5 °C"));
    }
    EXPECT_EQ(shapedAgain, 0);
    // After 3000 further texts without "40.5 °C", its measure is gone, and putting it back shapes
    // exactly one text.
    for (int i = 0; i < 3000; ++i)
        put(QStringLiteral("%1 W").arg(i));
    EXPECT_EQ(put(QStringLiteral("40.5 °C")), 1);
}

// The view hears of a tick's edits once, without the edited line laid out for a listener's cursor, and its cursor
// and selection follow the text they stand in, telling of it where they moved.
TEST_F(SensorWindowTest, ATicksEditsReachTheViewOnceAndItsSelectionFollowsItsText)
{
    struct Row {
        const char* name;
        // The selection is found by its text in the plain text; an empty value leaves the cursor
        // at the document's start.
        QString selected; // the value selected before the tick; empty: the cursor at the start
        QString tick;     // the tick's values, "|" between cells; the first has 40.5 °C|41.5 °C|42.5 °C
        QString selectedAfter;
        // told marks the rows where the cursor's position or selection actually changed.
        bool told; // of a moved cursor and a changed selection
    } rows[] = {
        {"the cursor at the start", "", "8 °C|41.5 °C|42.5 °C", "", false},
        {"a selection behind a value that grows", "42.5 °C", "140.5 °C|41.5 °C|42.5 °C", "42.5 °C", true},
        {"a selection behind values of the same lengths", "42.5 °C", "40.7 °C|41.7 °C|42.5 °C", "42.5 °C", false},
        {"a selection over a changed value", "41.5 °C", "40.5 °C|9 °C|42.5 °C", "", true},
    };
    const auto show = [](TEVSensorWindowController& window, const QString& tick) {
        window.removeAllValues();
        // As elsewhere, a fourth ten-digit value keeps the cell size and so the tab stops.
        const QStringList values = (tick + QStringLiteral("|0000000000")).split(QLatin1Char('|'));
        for (qsizetype i = 0; i < values.size(); ++i)
            window.addStringValue(values.at(i), gauge(QStringLiteral("Sensor %1").arg(i)));
        window.updateWindow();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto window = make(0, QString());
        show(*window, QStringLiteral("40.5 °C|41.5 °C|42.5 °C"));
        auto* text = window->sensorWindow()->findChild<QTextEdit*>(QStringLiteral("sensorText"));
        QTextCursor cursor(text->document());
        if (!row.selected.isEmpty()) {
            const qsizetype at = text->document()->toPlainText().indexOf(row.selected);
            cursor.setPosition(int(at));
            cursor.setPosition(int(at + row.selected.size()), QTextCursor::KeepAnchor);
        }
        // The view's own cursor is set, so the tick's edits must move it along with its text.
        text->setTextCursor(cursor);
        const QTextDocument* before = window->document();
        QSignalSpy changed(text, &QTextEdit::textChanged);
        QSignalSpy moved(text, &QTextEdit::cursorPositionChanged);
        QSignalSpy selection(text, &QTextEdit::selectionChanged);
        // As the view does for a screen reader: a cursor where the change starts.
        QObject::connect(text->document(), &QTextDocument::contentsChange, text,
                         [text](int from) { QTextCursor(text->document()).setPosition(from); });
        show(*window, row.tick);
        ASSERT_EQ(window->document(), before);
        // The whole tick reaches the view as one change, however many cells it edited.
        EXPECT_EQ(changed.count(), 1);
        // Even with the listener placing a cursor at the change, the first block stays without
        // laid-out lines.
        EXPECT_EQ(text->document()->firstBlock().layout()->lineCount(), 0);
        // A selection behind a grown value keeps its text, "42.5 °C". A selection over a replaced
        // value ends up empty.
        EXPECT_EQ(text->textCursor().selectedText(), row.selectedAfter);
        // The view hears of a move only when the selection's position shifted or its text
        // vanished. Values of the same length leave the positions unchanged, so no signal fires.
        EXPECT_EQ(moved.count(), row.told ? 1 : 0);
        EXPECT_EQ(selection.count(), row.told ? 1 : 0);
    }
}

// A minimized window is left as it was by the ticks and settings meanwhile, and shows them all once restored.
TEST_F(SensorWindowTest, AMinimizedWindowIsLaidOutWhenRestored)
{
    struct Row {
        const char* name;
        bool vertical;
        // The alignment is set only after the window is minimized, together with the tick.
        quint64 alignment; // set while minimized
    } rows[] = {{"horizontal", false, 1}, {"vertical", true, 1}, {"alignment changed", false, 0}, {"vertical, alignment changed", true, 2}};
    const auto tick = [](TEVSensorWindowController& window) {
        window.removeAllValues();
        for (int i = 0; i < 3; ++i)
            window.addStringValue(QStringLiteral("%1 rpm").arg(1200 + 7 * i), gauge(QStringLiteral("Sensor %1").arg(i)));
        window.updateWindow();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto window = make(0, QString());
        window->setHasVerticalLayout(row.vertical);
        fill(*window, 3);
        window->showWindow();
        QApplication::processEvents();
        const QString before = window->document()->toPlainText();
        // Once minimized, neither the new alignment nor the tick may change the shown text.
        window->sensorWindow()->setWindowState(Qt::WindowMinimized);
        window->setAlignment(row.alignment);
        tick(*window);
        EXPECT_EQ(window->document()->toPlainText(), before);
        // After restoring, the text and cells must equal those of a window built directly with the
        // final settings and values.
        window->sensorWindow()->setWindowState(Qt::WindowNoState);
        auto built = make(0, QString());
        built->setHasVerticalLayout(row.vertical);
        built->setAlignment(row.alignment);
        tick(*built);
        EXPECT_EQ(window->document()->toPlainText(), built->document()->toPlainText());
        EXPECT_EQ(window->cellSize(), built->cellSize());
    }
}

// Whatever a pane or a gauge changes while the values stay the very same strings must show at the next tick,
// as a window built with it shows.
TEST_F(SensorWindowTest, AChangeUnderUnchangedValuesShowsAtTheNextTick)
{
    using platform::Color;
    struct Settings {
        // Defaults are black foreground, a point size of 24, ratio 2.4, alignment 1, side-by-side
        // cells and a white background. A null colour uses each gauge's own colour.
        std::shared_ptr<Color> oneColor = Color::rgb(Color::Space::DeviceRGB, 0, 0, 0); // null: sensor colours
        double fontSize = 24;
        float ratio = 2.4f;
        quint64 alignment = 1;
        bool vertical = false;
        std::shared_ptr<Color> background = Color::rgb(Color::Space::DeviceRGB, 1, 1, 1);
    };
    struct Row {
        const char* name;
        std::function<void(Settings&)> before, after;
        // Index of the gauge the change is applied to; gauge 1 alerts from the start.
        int gauge = 0; // the second one alerts
        std::function<void(TEVGauge&)> change = [](TEVGauge&) {};
    };
    const auto none = [](Settings&) {};
    const auto blue = [](TEVGauge& g) { g.setPresentationColor(Color::rgb(Color::Space::DeviceRGB, 0.1f, 0.2f, 0.9f)); };
    const Row rows[] = {
        {"sensor colours after black", none, [](Settings& s) { s.oneColor = nullptr; }},
        {"black after sensor colours", [](Settings& s) { s.oneColor = nullptr; }, none},
        {"another one colour", none, [](Settings& s) { s.oneColor = Color::rgb(Color::Space::DeviceRGB, 0, 0, 1); }},
        {"font", none, [](Settings& s) { s.fontSize = 18; }},
        {"ratio", none, [](Settings& s) { s.ratio = 1.5f; }},
        {"alignment", none, [](Settings& s) { s.alignment = 0; }},
        {"layout", none, [](Settings& s) { s.vertical = true; }},
        {"background", none, [](Settings& s) { s.background = Color::rgb(Color::Space::DeviceRGB, 1, 1, 0.6f); }},
        {"a gauge's colour", [](Settings& s) { s.oneColor = nullptr; }, [](Settings& s) { s.oneColor = nullptr; }, 0, blue},
        {"the alerting gauge's colour", [](Settings& s) { s.oneColor = nullptr; }, [](Settings& s) { s.oneColor = nullptr; }, 1,
         blue},
        {"alert state", [](Settings& s) { s.oneColor = nullptr; }, [](Settings& s) { s.oneColor = nullptr; }, 2,
         [](TEVGauge& g) { g.setAlertState(true); }},
        {"alert state ended", [](Settings& s) { s.oneColor = nullptr; }, [](Settings& s) { s.oneColor = nullptr; }, 1,
         [](TEVGauge& g) { g.setAlertState(false); }},
        {"a gauge's name", none, none, 0, [](TEVGauge& g) { g.setCustomName(QStringLiteral("Fan 2")); }},
    };
    // Every setting is applied each time, so a window ends up fully described by the last Settings
    // given.
    const auto apply = [](TEVSensorWindowController& window, const Settings& s) {
        window.setFixedForegroundColor(s.oneColor);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(s.fontSize);
        window.setBaseFont(font);
        window.setLabelRatio(s.ratio);
        window.setAlignment(s.alignment);
        window.setHasVerticalLayout(s.vertical);
        window.setBackgroundColor(s.background);
    };
    // Every tick adds the very same strings, 40.5 °C, 41.5 °C and 42.5 °C, so only settings and
    // gauges differ between ticks.
    const auto tick = [](TEVSensorWindowController& window, const QList<std::shared_ptr<TEVGauge>>& gauges) {
        window.removeAllValues();
        for (qsizetype i = 0; i < gauges.size(); ++i)
            window.addStringValue(QStringLiteral("%1.5 °C").arg(40 + i), gauges.at(i));
        window.updateWindow();
    };
    const auto picture = [](TEVSensorWindowController& window) {
        // What the window system was given to show, not the window drawn anew.
        QApplication::processEvents();
        QWidget* shown = window.sensorWindow();
        // The whole window is grabbed, so the background and frame are compared as well as the
        // text.
        return shown->screen()->grabWindow(shown->winId(), 0, 0, shown->width(), shown->height()).toImage();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings before, after;
        row.before(before);
        row.after(after);
        QList<std::shared_ptr<TEVGauge>> gauges, freshGauges;
        // Each window gets its own gauges, so changing one window's gauge leaves the other's
        // untouched.
        for (int i = 0; i < 3; ++i) {
            gauges.append(gauge(QStringLiteral("Sensor %1").arg(i), i == 1));
            freshGauges.append(gauge(QStringLiteral("Sensor %1").arg(i), i == 1));
        }
        auto changed = make(0, QString());
        auto fresh = make(0, QString());
        apply(*changed, before);
        tick(*changed, gauges);
        changed->showWindow();
        // The grab makes the window system hold the first state, so the later grab shows what the
        // change actually repainted.
        picture(*changed);
        // A second tick with unchanged values and settings runs before the change.
        tick(*changed, gauges);
        apply(*changed, after);
        // The settings and the gauge change between ticks, while the values stay identical.
        row.change(*gauges[row.gauge]);
        tick(*changed, gauges);
        apply(*fresh, after);
        row.change(*freshGauges[row.gauge]);
        tick(*fresh, freshGauges);
        fresh->showWindow();
        // Both windows must have taken the same size before their pictures can be compared.
        ASSERT_EQ(changed->sensorWindow()->size(), fresh->sensorWindow()->size());
        EXPECT_TRUE(picture(*changed) == picture(*fresh));
    }
}

// Scroll bars show only where the window is smaller than its text, in either layout.
TEST_F(SensorWindowTest, ScrollBarsOnlyWhereTheTextDoesNotFit)
{
    struct Row {
        bool vertical;
        // Each row's size is subtracted from the size the window took from its text.
        QSize smaller; // than the size the window took
    } rows[] = {{false, {0, 0}}, {true, {0, 0}}, {true, {8, 0}}, {false, {60, 0}}, {true, {0, 60}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.vertical << " " << row.smaller.width() << "x" << row.smaller.height());
        auto window = make(0, QString());
        window->setHasVerticalLayout(row.vertical);
        fill(*window, 3);
        window->showWindow();
        QWidget* shown = window->sensorWindow();
        auto* text = shown->findChild<QTextEdit*>(QStringLiteral("sensorText"));
        // Shorter along its text, the window may grow across by the bar's room, so that one bar does.
        const int bar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
        // When the window is shortened along its text's direction, it also grows across by one
        // bar's room, so the text stays whole across and only one bar is needed. For example, the
        // row {false, {60, 0}} is 60 narrower and one bar taller.
        const QSize across = row.vertical && row.smaller.height() ? QSize(bar, 0) : !row.vertical && row.smaller.width() ? QSize(0, bar) : QSize();
        if (!row.smaller.isNull())
            shown->resize(shown->size() - row.smaller + across);
        QApplication::processEvents();
        // Narrower shows the bar to scroll sideways, shorter the one up and down; all of it fits, none.
        EXPECT_EQ(text->horizontalScrollBar()->isVisible(), row.smaller.width() > 0);
        if (row.smaller.isNull()) {
            EXPECT_FALSE(text->verticalScrollBar()->isVisible());
        }
        if (row.smaller.height() > 0) {
            EXPECT_TRUE(text->verticalScrollBar()->isVisible());
        }
        // What does not show is reached by scrolling.
        const QSize viewport = text->viewport()->size();
        const QSizeF document = text->document()->size();
        // Each scroll range plus its viewport must cover the document, so every part of the text
        // can be scrolled into view.
        EXPECT_GE(text->horizontalScrollBar()->maximum() + viewport.width(), int(document.width()));
        EXPECT_GE(text->verticalScrollBar()->maximum() + viewport.height(), int(document.height()));
    }
}

TEST_F(SensorWindowTest, StyleChangesOnlyBetweenTheTwoScreenDisplayStyles)
{
    struct Row {
        qint64 from, to, expected;
        bool logs;
    } rows[] = {{0, 1, 0, true}, {1, 0, 1, true}, {2, 0, 2, true}, {1, 2, 2, false}, {2, 1, 1, false}, {0, 0, 0, false}};
    for (const Row& row : rows) {
        auto window = make(row.from, QString());
        // The log is cleared, so only lines from this setWindowStyle call are compared.
        kelvaro::test::log().clear();
        window->setWindowStyle(row.to);
        EXPECT_EQ(window->windowStyle(), row.expected) << row.from << "->" << row.to;
        if (row.logs)
            EXPECT_EQ(kelvaro::test::log().lines(),
                      QStringList{QStringLiteral("TEVSensorWindowController: change to window style %1 not support in the "
                                                 "current configuration. Ignoring...\n").arg(row.to)});
        else
            EXPECT_TRUE(kelvaro::test::log().lines().isEmpty());
        // Only windows of the display class are checked; backdrop mode is on exactly when the
        // resulting style is 2.
        if (auto* display = qobject_cast<TEVScreenDisplayWindow*>(window->sensorWindow())) {
            EXPECT_EQ(display->hasBackdropModeEnabled(), row.expected == 2);
        }
    }
}

TEST_F(SensorWindowTest, PositionRecordRoundTripAndFallbacks)
{
    const QString record = TEVSensorWindowController::kPositionRecordPrefix + QStringLiteral("StandardWindow");
    const QString frame = TEVSensorWindowController::kFrameRecordPrefix + QStringLiteral("StandardWindow");
    struct Row {
        const char* record;
        const char* frame;
        QPoint expected;
        // Where the window actually stands once it has been clamped onto the screen.
        QPoint shown; // within the screen
    } rows[] = {
        {nullptr, nullptr, {300, 300}, {300, 300}}, {"12 34", nullptr, {12, 34}, {12, 34}},
        {" -5 40 trailing", nullptr, {-5, 40}, {0, 40}}, {"abc", "40 50 200 100", {300, 300}, {300, 300}},
        {"7", nullptr, {300, 300}, {300, 300}}, {nullptr, "40 50 200 100", {40, 50}, {40, 50}},
        {"99999999999 1", nullptr, {300, 300}, {300, 300}},
    };
    for (const Row& row : rows) {
        // Both records are removed first, so each row sees only its own.
        defaults_->removeObjectForKey(record);
        defaults_->removeObjectForKey(frame);
        if (row.record)
            defaults_->setObject(QString::fromUtf8(row.record), record);
        if (row.frame)
            defaults_->setObject(QString::fromUtf8(row.frame), frame);
        auto window = make(0);
        EXPECT_EQ(window->preferredPositionForWindow(), row.expected) << (row.record ? row.record : "-");
        EXPECT_EQ(window->sensorWindow()->pos(), row.shown) << (row.record ? row.record : "-");
        // A restored frame survives the first layout; without one the window takes its text's size at once.
        EXPECT_EQ(window->suppressesWindowResizing(), row.frame != nullptr);
    }
    // No autosave name: neither read nor written.
    EXPECT_EQ(make(0, QString())->preferredPositionForWindow(), QPoint(300, 300));

    defaults_->removeObjectForKey(record);
    // The window is moved by hand and its position saved as "x y"; a new window with the same name
    // then opens there.
    auto window = make(1, QStringLiteral("StandardWindow"));
    window->sensorWindow()->move(123, 456);
    window->saveSpecialPositionPreferences();
    EXPECT_EQ(defaults_->stringForKey(record), QStringLiteral("123 456"));
    EXPECT_EQ(make(1, QStringLiteral("StandardWindow"))->sensorWindow()->pos(), QPoint(123, 456));
}

TEST_F(SensorWindowTest, TheScreenDisplayIsDraggedUnlessFixed)
{
    for (const bool fixed : {false, true}) {
        auto window = make(1, QString());
        auto* display = qobject_cast<TEVScreenDisplayWindow*>(window->sensorWindow());
        ASSERT_TRUE(display);
        window->setHasFixedPosition(fixed);
        // The drag delta is (400, 420) − (310, 310) = (90, 110), so an unfixed display moves from
        // (300, 300) to (390, 410).
        display->move(300, 300);
        const QPointF inside(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, inside, QPointF(310, 310), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The events are sent directly, so the display handles the press and the move at once.
        QCoreApplication::sendEvent(display, &press);
        QMouseEvent drag(QEvent::MouseMove, inside, QPointF(400, 420), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(display, &drag);
        EXPECT_EQ(display->pos(), fixed ? QPoint(300, 300) : QPoint(390, 410)) << fixed;
    }
}

TEST_F(SensorWindowTest, WithoutACompositorTheScreenDisplayIsShapedToItsText)
{
    auto window = make(1, QString());
    window->setHasShadow(true);
    fill(*window, 2);
    auto* display = qobject_cast<TEVScreenDisplayWindow*>(window->sensorWindow());
    ASSERT_TRUE(display);
    // The mask is only checked for being non-empty and for its area.
    const QRegion shape = display->mask();
    ASSERT_FALSE(shape.isEmpty());
    // Text covers only part of its rectangle; a box would cover all of it.
    qint64 area = 0;
    // A region's rectangles do not overlap, so their areas add up to the region's area.
    for (const QRect& r : shape)
        area += qint64(r.width()) * r.height();
    // The shape must cover some of the window, but less than half of its rectangle.
    EXPECT_LT(area, qint64(display->width()) * display->height() / 2);
    EXPECT_GT(area, 0);
}

TEST(TEVSensorWindowController, PreviewShowsTheValueAboveItsName)
{
    QLabel field;
    // Renders the value above its name into the label as rich text, using a red colour, alignment
    // 1 and ratio 2.4.
    TEVSensorWindowController::simulateDisplayOfStringValue(QStringLiteral("45 °C"), QStringLiteral("CPU"),
                                                            TEVTextAttributeProcessor::systemFontOfSize(24), Qt::red, 1,
                                                            2.4f, &field);
    QTextDocument shown;
    // The label's text is parsed back as HTML, so only the two shown lines are compared.
    shown.setHtml(field.text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("45 °C\nCPU"));
    QLabel untouched;
    // A ratio of 0.5 gives no label font, and the label is left empty.
    TEVSensorWindowController::simulateDisplayOfStringValue(QStringLiteral("45 °C"), QStringLiteral("CPU"),
                                                            TEVTextAttributeProcessor::systemFontOfSize(24), Qt::red, 1,
                                                            0.5f, &untouched);
    EXPECT_TRUE(untouched.text().isEmpty());
}

TEST_F(SensorWindowTest, TheScreenDisplayWrapsIntoRowsOrColumnsWithinItsScreen)
{
    // A server's worth of values: in one line they would be several screens long. At the larger size even
    // rows and columns cannot hold them on the small test screen, and the text gets smaller.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const float size : {12.0f, 36.0f})
        for (const bool vertical : {false, true}) {
            auto window = make(1, QString());
            // Only the size is set; the rest of the font keeps its defaults.
            MachinePreferences::Font font;
            font.size = size;
            window->setBaseFont(font);
            window->setHasVerticalLayout(vertical);
            // 57 values are far too many for one line on the screen.
            fill(*window, 57);
            const QSize shown = window->sensorWindow()->size();
            EXPECT_LE(shown.width(), area.width()) << size << vertical;
            EXPECT_LE(shown.height(), area.height()) << size << vertical;
            // Every value is shown, in the order of the list along rows (or down columns).
            const QString text = window->document()->toPlainText();
            qsizetype from = 0;
            for (int i = 0; i < 57; ++i) {
                const QString value = QStringLiteral("%1.5 °C").arg(40 + i);
                EXPECT_TRUE(text.contains(value)) << size << vertical << " " << i;
                // Order is checked only for rows: each value must be found at or after the place
                // where the previous one was found.
                if (!vertical) {
                    const qsizetype at = text.indexOf(value, from);
                    EXPECT_GE(at, from) << i;
                    from = std::max(from, at);
                }
            }
            auto* document = const_cast<QTextDocument*>(window->document());
            // The laid-out text may exceed the recorded text size by at most one unit on each
            // axis.
            EXPECT_LE(document->documentLayout()->documentSize().height(), window->lastDisplayedTextSize().height() + 1) << size << vertical;
            EXPECT_LE(document->documentLayout()->documentSize().width(), window->lastDisplayedTextSize().width() + 1) << size << vertical;
        }
}

TEST_F(SensorWindowTest, AWindowSavedBeyondASmallerScreenComesBackOntoIt)
{
    // Saved at (1300, 860) on a 1600 × 1000 screen; the offscreen screen is 800 × 600.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The check only makes sense when the saved x lies beyond the screen's width.
    ASSERT_LT(screen.width(), 1300);
    for (const qint64 style : {0, 1}) {
        SCOPED_TRACE(style);
        const QString name = style == 0 ? QStringLiteral("StandardWindow") : QStringLiteral("FloatingWindow");
        defaults_->setObject(QStringLiteral("1300 860"), TEVSensorWindowController::kPositionRecordPrefix + name);
        defaults_->setObject(QStringLiteral("1300 860 300 120"), TEVSensorWindowController::kFrameRecordPrefix + name);
        auto window = make(style, name);
        // The part of the window's frame that lies on the screen.
        const auto shown = [&] { return window->sensorWindow()->frameGeometry().intersected(screen); };
        // Right after construction, and again after the first fill, at least a 50 × 30 part of the
        // window must be on the screen.
        EXPECT_GE(shown().width(), 50);
        EXPECT_GE(shown().height(), 30);
        fill(*window, 3);
        EXPECT_GE(shown().width(), 50);
        EXPECT_GE(shown().height(), 30);
        window->saveSpecialPositionPreferences();
        // The saved position must parse into exactly two numbers, and that point must lie on the
        // screen.
        const QStringList saved = defaults_->stringForKey(TEVSensorWindowController::kPositionRecordPrefix + name).split(' ');
        ASSERT_EQ(saved.size(), 2);
        EXPECT_TRUE(screen.contains(QPoint(saved.at(0).toInt(), saved.at(1).toInt()))) << saved.join(' ').toStdString();
    }
}

TEST_F(SensorWindowTest, TheScreenDisplayLiesWithinItsScreen)
{
    // The offscreen screen is 800 × 600: a server's worth of values fills it, from wherever the display was.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString name = QStringLiteral("FloatingWindow");
    struct Row {
        const char* record; // "x y width height"
        int values;
    } rows[] = {{nullptr, 57}, {nullptr, 3}, {"700 500 300 120", 3}, {"1300 860 300 120", 57}, {"-40 -30 900 700", 57}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record ? row.record : "no record");
        SCOPED_TRACE(row.values);
        defaults_->removeObjectForKey(TEVSensorWindowController::kPositionRecordPrefix + name);
        defaults_->removeObjectForKey(TEVSensorWindowController::kFrameRecordPrefix + name);
        if (row.record)
            defaults_->setObject(QString::fromUtf8(row.record), TEVSensorWindowController::kFrameRecordPrefix + name);
        auto window = make(1, name);
        MachinePreferences::Font font;
        font.size = 36;
        window->setBaseFont(font);
        window->showWindow();
        // The values are added after the display is shown, so the growth to fit them must also
        // stay on the screen.
        fill(*window, row.values);
        EXPECT_TRUE(area.contains(window->sensorWindow()->frameGeometry())) << text(window->sensorWindow()->frameGeometry());
        // parse returns nothing for a record it cannot read, so its absence is a failure here.
        const auto saved = WindowFrameRecord::parse(defaults_->stringForKey(TEVSensorWindowController::kFrameRecordPrefix + name));
        ASSERT_TRUE(saved);
        EXPECT_TRUE(area.contains(*saved)) << text(*saved);
    }
}

TEST_F(SensorWindowTest, ASensorWindowComesBackWholeAndRegainsTheWidthAScreenCut)
{
    // Twelve values need more than the 800-pixel offscreen screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString name = QStringLiteral("StandardWindow");
    const QString cutKey = TEVSensorWindowController::kCutRecordPrefix + name;
    struct Row {
        const char* what;
        QString record;
        bool cut;        // as saved
        bool screenWide; // after the first layout; else as recorded
        bool cutAfter;
    } rows[] = {
        {"narrowed by its user", "0 300 400 103", false, false, false},
        {"cut by a smaller screen", "0 300 400 103", true, true, true},
        {"a 1300-pixel row saved on a larger screen", "300 300 1300 103", false, true, true},
        // Cut in both directions at the screen's bottom: the room of the bar under the row stays on the screen.
        {"cut at the bottom of a smaller screen", QStringLiteral("0 %1 400 40").arg(area.y() + area.height() - 40), true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        defaults_->removeObjectForKey(TEVSensorWindowController::kPositionRecordPrefix + name);
        defaults_->setObject(row.record, TEVSensorWindowController::kFrameRecordPrefix + name);
        // The cut flag is set or removed before the window is built, because it is read with the
        // frame record.
        if (row.cut)
            defaults_->setBool(true, cutKey);
        else
            defaults_->removeObjectForKey(cutKey);
        auto window = make(0, name);
        // Even before any values, the restored frame must lie inside the screen.
        EXPECT_TRUE(area.contains(window->sensorWindow()->frameGeometry())) << text(window->sensorWindow()->frameGeometry());
        window->showWindow();
        fill(*window, 12);
        // A window cut by the screen takes the screen's full width; one narrowed by its user keeps
        // the recorded 400.
        if (row.screenWide)
            EXPECT_EQ(window->sensorWindow()->frameGeometry().width(), area.width());
        else
            EXPECT_EQ(window->sensorWindow()->width(), 400);
        EXPECT_TRUE(area.contains(window->sensorWindow()->frameGeometry())) << text(window->sensorWindow()->frameGeometry());
        // The cut flag is written back: set while the screen still cuts the window, cleared
        // otherwise.
        EXPECT_EQ(defaults_->boolForKey(cutKey), row.cutAfter);
    }
}

TEST_F(SensorWindowTest, AWindowShowingAllItsTextInAScreenCornerIsNotCut)
{
    // Its maximum holds a scroll bar's room across the text that the whole text does not need.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString cutKey = TEVSensorWindowController::kCutRecordPrefix + QStringLiteral("StandardWindow");
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        // A first start: the window takes the size of its text.
        defaults_->removeObjectForKey(TEVSensorWindowController::kFrameRecordPrefix + QStringLiteral("StandardWindow"));
        auto window = make(0);
        window->setHasVerticalLayout(vertical);
        fill(*window, 3);
        window->showWindow();
        QWidget* shown = window->sensorWindow();
        const QSize whole = shown->size();
        // QRect::bottomRight is (x + w − 1, y + h − 1), so the extra (1, 1) puts the frame's last
        // pixel exactly on the area's last pixel.
        shown->move(area.bottomRight() - QPoint(shown->frameGeometry().width(), shown->frameGeometry().height()) + QPoint(1, 1));
        QApplication::processEvents();
        // Standing in the corner with all its text shown, the window neither shrinks nor gets
        // marked as cut.
        ASSERT_EQ(shown->size(), whole);
        ASSERT_EQ(shown->frameGeometry().bottomRight(), area.bottomRight());
        EXPECT_FALSE(defaults_->boolForKey(cutKey));
    }
}

TEST_F(SensorWindowTest, WithoutARecordTheWindowsOpenBesideOneAnother)
{
    // A first start: the sensor window, the screen display and a window of another kind hide none of one another.
    auto standard = make(0, QStringLiteral("StandardWindow"));
    standard->showWindow();
    fill(*standard, 3);
    auto display = make(1, QStringLiteral("FloatingWindow"));
    display->showWindow();
    fill(*display, 3);
    QWidget overview;
    overview.resize(300, 200);
    // The third window gets its own record with (360, 360) as its position when none is recorded.
    WindowFrameRecord::attach(&overview, QStringLiteral("Overview"), QPoint(360, 360), defaults_);
    overview.show();
    const QList<QRect> frames{standard->sensorWindow()->frameGeometry(), display->sensorWindow()->frameGeometry(),
                              overview.frameGeometry()};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(area.contains(frames.at(i))) << text(frames.at(i));
        for (qsizetype j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(frames.at(i).intersects(frames.at(j))) << text(frames.at(i)) << " " << text(frames.at(j));
    }
    // Without a record, the sensor window opens at the default position, and the other windows are
    // placed so none covers it.
    EXPECT_EQ(standard->sensorWindow()->pos(), TEVSensorWindowController::kDefaultPosition);
}

TEST_F(SensorWindowTest, AWindowOfFewValuesIsAsWideAsItsMenuBar)
{
    // The program's five menus.
    platform::ApplicationMenuBar::setMaker([](QWidget* window) {
        auto* bar = new QMenuBar(window);
        for (const char* title : {"Kelvaro", "File", "Sensors", "Display", "Window"})
            bar->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
        return bar;
    });
    // The maker is reset when the test ends, so later tests build windows with the default bar.
    const auto noMaker = qScopeGuard([] { platform::ApplicationMenuBar::setMaker({}); });
    const struct { int values; bool vertical; bool record; } rows[] = {
        {0, false, false}, {1, false, false}, {1, true, false}, {2, false, false}, {0, false, true}, {1, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.values << " values" << (row.vertical ? ", vertical" : "")
                                        << (row.record ? ", a narrow frame recorded" : ""));
        if (row.record)
            defaults_->setObject(QStringLiteral("100 100 90 110"), TEVSensorWindowController::kFrameRecordPrefix + QStringLiteral("Narrow"));
        auto window = make(0, row.record ? QStringLiteral("Narrow") : QString());
        window->setHasVerticalLayout(row.vertical);
        fill(*window, row.values);
        window->showWindow();
        QWidget* shown = window->sensorWindow();
        // Widths are read only once the window is exposed and has its final geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        auto* bar = shown->findChild<QMenuBar*>();
        ASSERT_TRUE(bar);
        // Even with no values, or with a narrow recorded frame, the window is at least as wide as
        // its menu bar wants.
        EXPECT_GE(shown->width(), bar->sizeHint().width());
        // Every menu has its place in the bar: none went into the overflow button.
        for (QAction* menu : bar->actions())
            EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(menu))) << menu->text().toStdString();
        window.reset();
        // The record is removed after the window is destroyed, so the next row starts without it.
        defaults_->removeObjectForKey(TEVSensorWindowController::kFrameRecordPrefix + QStringLiteral("Narrow"));
    }
}
