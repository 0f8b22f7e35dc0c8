// One history window with a fake controller: spans, the value range, the curves, their labels and their
// extremes, the extremes table and panel, the state written back and the frame kept per window name.

#include "tests/windows/history/HistoryTestSupport.h"
#include "windows/history/HistoryWindowSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTableView>

using namespace historytest;

namespace {

// Marks a missing sample in values(), which stores it as raw -1.
const double n = std::nan("");

// Adds nothing to HistoryTest; gives these tests a suite name of their own.
class WindowTest : public HistoryTest {};

} // namespace

TEST_F(WindowTest, ShortTermSpansTheUpdateIntervalTimes380AndLongTermTheSlider)
{
    addGauge("t", "CPU", 1, "C", values({40, 41}));
    auto window = makeWindow("Temperatures", {"t"});
    // 760 s = 380 × 2 s, the short-term sample step of the fake controller; the graph is narrow
    // enough that no zoom button is needed.
    EXPECT_DOUBLE_EQ(window->displayedTimeInterval(), 760);
    EXPECT_FALSE(window->zoomButton()->isVisibleTo(window->window()));
    // The request reaches back the full 760 s and is short-term.
    EXPECT_EQ(controller_.requests.last(), qMakePair(platform::currentDate().addSecs(-760), false));
    EXPECT_FALSE(window->timeScaleSlider()->isEnabled());

    // Mode 1 is long-term; only in that mode does the slider take effect.
    window->changeMode(1);
    EXPECT_TRUE(window->timeScaleSlider()->isEnabled());
    // Slider position 4.5 spans 18 hours, and the next request switches to long-term.
    window->setScaleSliderPosition(4.5);
    EXPECT_DOUBLE_EQ(window->displayedTimeInterval(), 18 * 3600);
    EXPECT_EQ(controller_.requests.last(), qMakePair(platform::currentDate().addSecs(-18 * 3600), true));
    // An empty position leaves the current one in place.
    window->setScaleSliderPosition(std::nullopt);
    EXPECT_DOUBLE_EQ(window->scaleSliderPosition(), 4.5);
    // A week does not fit the window unzoomed: the button offers to zoom out.
    window->setScaleSliderPosition(7);
    EXPECT_TRUE(window->zoomButton()->isVisibleTo(window->window()));
    window->toggleXZoom();
    EXPECT_TRUE(window->isTimeAxisZoomedOut());
    // Zoomed out, the graph is exactly as wide as the scroll viewport, so the whole span fits
    // without scrolling.
    EXPECT_EQ(window->graphView()->width(), window->graphScrollView()->viewport()->width());
    // Back to a span that fits: zooming out switches itself off.
    window->setScaleSliderPosition(1);
    // Position 1 gives a span that fits, so the zoomed-out state turns off with no toggle.
    EXPECT_FALSE(window->isTimeAxisZoomedOut());
}

TEST_F(WindowTest, ValueRangeOfAllCurvesAndTheZoomedValueRangeSwitch)
{
    addGauge("a", "A", 1, "C", values({12, 47, n}));
    addGauge("b", "B", 1, "C", values({30, 20}));
    auto window = makeWindow("W", {"a", "b"});
    // The samples are 12, 47, 30 and 20, the NaN skipped; unzoomed, the axis starts at zero and
    // spans 52, which covers the top value of 47.
    EXPECT_DOUBLE_EQ(window->graphView()->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(window->graphView()->valueRange(), 52);
    // Zooming the value range is a monitor preference, so it applies only after updateWindow
    // recomputes.
    controller_.monitor.setGraphsZoomValueRange(true);
    window->updateWindow();
    // Zoomed, the axis starts at 8.5, below the lowest sample of 12 and no longer at zero.
    EXPECT_NEAR(window->graphView()->minimumValue(), 8.5, 1e-9);
    EXPECT_NEAR(window->graphView()->valueRange(), 42.5, 1e-9); // 8.5 … 50.5 rounded up to 51
    // The unit code C is translated through the bundle's Localizable.strings written in SetUp.
    EXPECT_EQ(window->unitField()->text(), "°C");
}

TEST_F(WindowTest, SampleCountComesFromTheLongestHistoryNotTheLastGauge)
{
    addGauge("a", "A", 1, "C", values({40, 41, 42, 43}));
    addGauge("b", "B", 1, "C", values({50, 51}));
    addGauge("c", "C", 1, "C", QByteArray()); // a remote gauge's long-term history: none
    controller_.identifiers.append("gone");   // no gauge at all
    auto window = makeWindow("W", {"a", "b", "c", "gone"});
    // a has four samples and b has two, so b, added later, must not set the count.
    EXPECT_EQ(window->graphView()->numberOfSamples(), 4u) << "the longest history";
    // Only identifiers that have a gauge get an extremes row: gone is left out, while c stays
    // although it has no samples.
    ASSERT_EQ(window->numberOfExtremesRows(), 3);
    const auto text = [&](const char* id, double value) {
        return controller_.gauges[id]->localizedPresentationOfPresentationValue(value);
    };
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kMinimumColumn, 0), text("a", 40));
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kMaximumColumn, 1), text("b", 51));
    // A curve without values shows the missing-value text and gets no markers.
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kMinimumColumn, 2), "---");
    EXPECT_EQ(window->graphSpecifiers()[2].specifier.minimumSampleIndex(), -1);
    // The empty curve's row still shows its gauge's name.
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kSensorColumn, 2), "C");
    // Row 3 is past the last row, so the cell yields an invalid QVariant rather than a text.
    EXPECT_FALSE(window->extremesValue(HistoryWindowController::kSensorColumn, 3).isValid());
}

TEST_F(WindowTest, ExtremesBeyondAnySentinelAndTheFirstOfTwoEqualMinima)
{
    // Raw values are passed directly: 300000000000 raw presents as 3e9, a hundredth, beyond the
    // range of the percent-style values elsewhere.
    addGauge("hz", "Clock", 13, "Hz", raws({300000000000, 310000000000, 300000000000}));
    addGauge("t", "T", 1, "C", values({5, 3, 7, 3}));
    auto window = makeWindow("W", {"hz", "t"});
    const auto& clock = window->graphSpecifiers()[0].specifier;
    // The minimum is 3e9 at sample 0 although sample 2 is equal; the maximum of 3.1e9 is at sample
    // 1.
    EXPECT_EQ(clock.minimumValue(), 3e9);
    EXPECT_EQ(clock.minimumSampleIndex(), 0);
    EXPECT_EQ(clock.maximumSampleIndex(), 1);
    // The curve 5, 3, 7, 3 has two equal minima, at 1 and 3; the first one, index 1, carries the
    // marker.
    EXPECT_EQ(window->graphSpecifiers()[1].specifier.minimumSampleIndex(), 1);
    // The value axis reaches at least the clock's maximum of 3.1e9.
    EXPECT_GE(window->graphView()->minimumValue() + window->graphView()->valueRange(), 3.1e9);
}

TEST_F(WindowTest, ATimeStepOfZeroShowsNothingAndDividesNothing)
{
    addGauge("t", "T", 1, "C", QByteArray());
    // An update interval of zero gives a time step of zero, which every span and position
    // computation then meets.
    controller_.monitor.setSensorUpdateInterval(0);
    auto window = makeWindow("W", {"t"});
    // A zero step yields a zero span and no samples, rather than a division by zero.
    EXPECT_EQ(window->displayedTimeInterval(), 0);
    EXPECT_EQ(window->graphView()->numberOfSamples(), 0u);
    window->activateRulerMode(true);
    window->graphView()->recalculateRulerPoint();
    // The ruler point is recomputed over that zero span, and its x must still be a number, not
    // NaN.
    EXPECT_FALSE(std::isnan(window->graphView()->rulerPointWorld().x()));
    const auto matrix = window->allocatedHistoryValues(platform::currentDate());
    ASSERT_TRUE(matrix);
    // A matrix is still allocated, with zero samples, rather than null.
    EXPECT_EQ(matrix->sampleCount, 0u);
}

TEST_F(WindowTest, ExtremesSelectionMarksTheCurveAndTheSwatchEditsTheGaugesColour)
{
    const auto gauge = addGauge("t", "T", 1, "C", values({40, 45}));
    auto window = makeWindow("W", {"t"});
    window->openWindow();
    window->selectExtremesRow(0);
    // Selecting row 0 marks the extremes of curve 0 in the graph.
    EXPECT_EQ(window->graphView()->specifierIndexForExtremeVisualization(), 0);
    window->selectExtremesRow(5);
    // Row 5 does not exist, so the selection clears to -1.
    EXPECT_EQ(window->extremeSelectedIndex(), -1);
    window->openColorPanel(0);
    // The colour chosen in the panel opened for row 0 becomes the gauge's own presentation colour,
    // so every window showing that gauge shares it.
    window->changeGaugeColor(QColor(0, 255, 0));
    EXPECT_EQ(historywindows::toQColor(gauge->presentationColor()), QColor(0, 255, 0));
    // The colour column also accepts a QColor written into the table.
    window->setExtremesValue(QColor(0, 0, 255), HistoryWindowController::kColorColumn, 0);
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kColorColumn, 0), QColor(0, 0, 255));
    // A string in the colour column is ignored, and the earlier blue stays.
    window->setExtremesValue(QStringLiteral("red"), HistoryWindowController::kColorColumn, 0);
    EXPECT_EQ(window->extremesValue(HistoryWindowController::kColorColumn, 0), QColor(0, 0, 255)) << "colours only";
}

TEST_F(WindowTest, ExtremesPanelOpensWithItsWindowBesideItAndKeepsItsWidth)
{
    addGauge("t", "T", 1, "C", values({40, 45}));
    auto window = makeWindow("W", {"t"});
    window->activateExtremesPanel(true);
    EXPECT_TRUE(window->isExtremesPanelOpen());
    // Activating the panel only records that it is open; it is shown once its window opens.
    EXPECT_FALSE(window->extremesDrawerPanel()->isVisible()) << "its window is closed";
    window->openWindow();
    ASSERT_TRUE(window->extremesDrawerPanel()->isVisible());
    const QRect frame = window->window()->frameGeometry();
    const QRect panel = window->extremesDrawerPanel()->geometry();
    // The panel lies wholly to the right or wholly to the left of the window's frame, never over
    // it.
    EXPECT_TRUE(panel.x() >= frame.x() + frame.width() || panel.x() + panel.width() <= frame.x());
    // With no width kept in the preferences, the panel opens 375 wide.
    EXPECT_EQ(panel.width(), 375);
    EXPECT_TRUE(window->extremesSwitch()->isChecked());
    // A row is selected so that the user's close can be seen to clear the selection.
    window->selectExtremesRow(0);
    // Closed by the user: the width is kept, the switch and the markers go off.
    window->extremesDrawerPanel()->resize(420, 300);
    // Closing the panel itself, as the user would, rather than through the switch.
    window->extremesDrawerPanel()->close();
    EXPECT_FALSE(window->isExtremesPanelOpen());
    EXPECT_FALSE(window->extremesSwitch()->isChecked());
    EXPECT_EQ(window->extremeSelectedIndex(), -1);
    EXPECT_EQ(window->preferences()->drawerWidth(), 420);
}

// The panel is made when it first opens: the columns kept under the window's name come back then.
TEST_F(WindowTest, TheExtremesColumnsKeptPerNameComeBackWhenThePanelFirstOpens)
{
    addGauge("t", "T", 1, "C", values({40, 45}));
    auto window = makeWindow("Columns", {"t"});
    window->openWindow();
    window->activateExtremesPanel(true);
    ASSERT_TRUE(window->extremesDrawerPanel()->isVisible());
    // Column 0 is set to 77 px; closing the window stores the columns under the name Columns.
    window->extremesTable()->horizontalHeader()->resizeSection(0, 77);
    window->closeWindow();

    // Emptying the list makes the next window the only one of its name.
    controller_.windows.clear();
    auto again = std::make_shared<HistoryOverlayWindowController>(defaults_);
    again->bindToApplicationController(&controller_, &controller_,
                                       HistoryWindowPreferences::createWithPreferenceDictionary(window->preferences()->preferenceProperties()));
    again->openWindow();
    again->activateExtremesPanel(true);
    ASSERT_TRUE(again->extremesDrawerPanel()->isVisible());
    // The widths are applied when the new panel is first made, on this activation.
    EXPECT_EQ(again->extremesTable()->horizontalHeader()->sectionSize(0), 77);
}

TEST_F(WindowTest, StateGoesBackToThePreferencesAndTheFrameIsKeptPerName)
{
    addGauge("t", "T", 1, "C", values({40}));
    auto window = makeWindow("Kept", {"t"});
    // No frame has been stored yet under the name Kept.
    EXPECT_FALSE(window->hasAutosavedPosition());
    window->openWindow();
    window->changeMode(1);
    window->setScaleSliderPosition(3);
    window->toggleFeature(window->rulerSwitch());
    window->toggleFeature(window->labelSwitch());
    // A null switch is accepted and leaves the state that the two toggles set.
    window->toggleFeature(nullptr);
    window->window()->move(100, 50);
    // Writes the open window's state: opens at launch, long-term, slider 3, rulers and labels on,
    // drawer closed.
    window->syncWindowStateToPreferences();
    const auto& prefs = *window->preferences();
    EXPECT_TRUE(prefs.opensAtLaunchTime());
    EXPECT_TRUE(prefs.prefersLongTermMode());
    EXPECT_DOUBLE_EQ(prefs.preferredSliderPosition(), 3);
    EXPECT_TRUE(prefs.showsRulersAtLaunchTime());
    EXPECT_TRUE(prefs.showsCurveLabelsAtLaunchTime());
    EXPECT_FALSE(prefs.opensDrawerAtLaunchTime());
    window->closeWindow();
    window->syncWindowStateToPreferences();
    // After closing, the same sync records that the window does not open at launch.
    EXPECT_FALSE(prefs.opensAtLaunchTime());

    // The next window of that name takes the frame and the settings.
    controller_.windows.clear();
    auto again = std::make_shared<HistoryOverlayWindowController>(defaults_);
    // A new preferences object built from the first one's dictionary, as a saved window would be
    // restored.
    auto stored = HistoryWindowPreferences::createWithPreferenceDictionary(prefs.preferenceProperties());
    again->bindToApplicationController(&controller_, &controller_, stored);
    // The frame comes back from the defaults under the name Kept, not from the preferences.
    EXPECT_EQ(again->window()->pos(), QPoint(100, 50));
    EXPECT_TRUE(again->hasAutosavedPosition());
    EXPECT_EQ(again->window()->windowTitle(), "Kept");
    EXPECT_TRUE(again->isInLongTermMode());
    EXPECT_TRUE(again->isInRulerMode());
    EXPECT_EQ(again->modeSwitches()->checkedId(), 1);
    // In long-term mode, slider position 3 spans six hours.
    EXPECT_DOUBLE_EQ(again->displayedTimeInterval(), 6 * 3600);
}

TEST_F(WindowTest, AFrameSavedOnALargerScreenComesBackWhole)
{
    // The offscreen screen is smaller than 1300 × 1000.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Rows 2 and 3 are larger than the screen only if the screen is narrower than 1300.
    ASSERT_LT(area.width(), 1300);
    addGauge("t", "T", 1, "C", values({40}));
    // Each record is "x y width height": one that fits comes back as is; one past the bottom right
    // is moved in so its right and bottom edges meet the available area's; one wider than the area
    // is narrowed to the area's width at its left edge, keeping y at 20.
    struct Row {
        const char* record;
        QRect expected;
    } rows[] = {{"100 80 500 300", {100, 80, 500, 300}},
                {"1300 860 500 300", {area.x() + area.width() - 500, area.y() + area.height() - 300, 500, 300}},
                {"-50 20 1300 300", {area.x(), 20, area.width(), 300}}};
    for (const Row& row : rows) {
        // Frames are stored under the prefix plus "HistoryWindow-" and the window name.
        defaults_->setObject(QString::fromUtf8(row.record), HistoryWindowController::kFrameRecordPrefix + "HistoryWindow-Far");
        // Empties the list so that each new window is the first of its name and takes the stored
        // frame.
        controller_.windows.clear();
        auto window = makeWindow("Far", {"t"});
        EXPECT_EQ(QRect(window->window()->pos(), window->window()->size()), row.expected) << row.record;
    }
}

TEST_F(WindowTest, WindowsOfOneNameKeepTheirOwnFrames)
{
    addGauge("t", "T", 1, "C", values({40}));
    // A frame stored before windows of one name had frames of their own: the first of the name takes it.
    defaults_->setObject(QStringLiteral("30 20 640 360"), HistoryWindowController::kFrameRecordPrefix + "HistoryWindow-Temperature Sensors");
    // The first Temperature Sensors window takes the stored 30, 20; the rest open at positions the
    // test does not check, and each one is moved to its own point.
    const struct Row {
        const char* name;
        QPoint opened, movedTo;
    } rows[] = {{"Temperature Sensors", {30, 20}, {40, 40}},
                {"Voltage Sensors", {}, {80, 60}},
                {"Temperature Sensors", {}, {120, 80}},
                {"Temperature Sensors", {}, {160, 100}}};
    QList<std::shared_ptr<HistoryWindowPreferences>> stored;
    for (const Row& row : rows) {
        auto window = makeWindow(row.name, {"t"});
        // A null point means that window's opening position is not checked.
        if (!row.opened.isNull()) {
            EXPECT_EQ(window->window()->pos(), row.opened) << row.name;
        }
        window->openWindow();
        window->window()->move(row.movedTo);
        window->closeWindow();
        // Copied after closing, so each copy holds the frame its window was moved to.
        stored.append(HistoryWindowPreferences::createWithPreferenceDictionary(window->preferences()->preferenceProperties()));
    }
    // Rebound in the same order, each of the three Temperature Sensors windows must find its own
    // frame, not the first one's.
    controller_.windows.clear();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        auto window = std::make_shared<HistoryOverlayWindowController>(defaults_);
        window->bindToApplicationController(&controller_, &controller_, stored.at(i));
        controller_.windows.append(window);
        EXPECT_EQ(window->window()->pos(), rows[i].movedTo) << "window " << i;
        EXPECT_EQ(window->window()->windowTitle(), rows[i].name);
    }
}

TEST_F(WindowTest, FourteenCurveLabelsTellTheSensorsApartAndLieApart)
{
    // The portable's temperatures: many names begin alike, and their histories begin together.
    const QStringList names = {"SMC BATTERY 1", "SMC BATTERY 2", "SMC SKIN LEFT", "SMC SKIN RIGHT", "CPU DIE", "CPU PROXIMITY",
                               "GPU DIE", "GPU PROXIMITY", "MEMORY BANK A", "MEMORY BANK B", "HEATSINK 1", "HEATSINK 2",
                               "AIRPORT", "NORTHBRIDGE"};
    QStringList identifiers;
    for (qsizetype i = 0; i < names.size(); ++i) {
        identifiers.append(QStringLiteral("t%1").arg(i));
        // The histories start at 40, 41 or 42 in turn by i % 3 and all end at 42, so many curves
        // begin and end at the same values.
        addGauge(identifiers.last(), names[i], 1, "C", values({40.0 + double(i % 3), 41.0 + double(i % 3), 42.0}));
    }
    auto window = makeWindow("W", identifiers);
    window->openWindow();
    // A click, as the user would give, switches the curve labels on.
    window->labelSwitch()->click();
    ASSERT_TRUE(window->graphView()->areCurveLabelsEnabled());
    const auto labels = window->graphView()->curveLabels();
    ASSERT_EQ(labels.size(), size_t(names.size()));
    QSet<QString> texts;
    for (size_t i = 0; i < labels.size(); ++i) {
        texts.insert(labels[i].text);
        // Every label box lies inside the graph bounds.
        EXPECT_TRUE(window->graphView()->graphBounds().contains(labels[i].box)) << labels[i].text.toStdString();
        // No two label boxes overlap, checked over each pair once.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
                << labels[i].text.toStdString() << " over " << labels[j].text.toStdString();
    }
    EXPECT_EQ(texts.size(), names.size()) << "no two labels read alike";
    // "SMC BATTERY 1" and "2" share their first five characters "SMC B", so those keep their full
    // names, while "CPU D" is unique among the fourteen short names and stays short.
    EXPECT_TRUE(texts.contains("SMC BATTERY 1") && texts.contains("CPU D")) << "a short name stays where it is unique";
}

// Sensors of one name on computers of one name are labelled by where each computer is reached.
TEST_F(WindowTest, CurveLabelsTellComputersOfOneNameApart)
{
    // Two gauges both named CPU, on computers whose names differ only in the port.
    for (const int port : {4001, 4002}) {
        const auto gauge = addGauge(QStringLiteral("cpu%1").arg(port), "CPU", 1, "C", values({40, 41}));
        controller_.computerNames.insert(gauge.get(), QStringLiteral("Studio Mac Pro (127.0.0.1:%1)").arg(port));
    }
    auto window = makeWindow("W", {"cpu4001", "cpu4002"});
    window->openWindow();
    window->labelSwitch()->click();
    QStringList texts;
    for (const auto& label : window->graphView()->curveLabels())
        texts.append(label.text);
    texts.sort();
    // The controller's computer name goes in parentheses after the sensor name, telling the two
    // curves apart.
    EXPECT_EQ(texts, (QStringList{"CPU (Studio Mac Pro (127.0.0.1:4001))", "CPU (Studio Mac Pro (127.0.0.1:4002))"}));
}

TEST_F(WindowTest, TheExtremesPanelShowsLongNamesWholeOnMoreLines)
{
    const QStringList names = {"SMC BATTERY CHARGER PROXIMITY", "SMC BATTERY POSITION 2 TEMPERATURE", "SMC BATTERY GAS GAUGE"};
    QStringList identifiers;
    for (qsizetype i = 0; i < names.size(); ++i) {
        identifiers.append(QStringLiteral("b%1").arg(i));
        addGauge(identifiers.last(), names[i], 1, "C", values({30, 31}));
    }
    auto window = makeWindow("W", identifiers);
    window->activateExtremesPanel(true);
    window->openWindow();
    QWidget* panel = window->extremesDrawerPanel();
    ASSERT_TRUE(panel->isVisible());
    auto* table = panel->findChild<QTableView*>(QStringLiteral("extremesTable"));
    ASSERT_TRUE(table);
    // Checked at the panel's opening width of 375 and again narrower, at 330.
    for (const int width : {375, 330}) {
        panel->resize(width, panel->height());
        // The resize, then the rows fitted to the columns it gave.
        QApplication::processEvents();
        // A second pass of events handles the row heights that depend on the column widths set by
        // the first.
        QApplication::processEvents();
        for (int row = 0; row < int(names.size()); ++row) {
            // Column 1 holds the sensor name.
            const QRect cell = table->visualRect(table->model()->index(row, 1));
            const QString name = table->model()->index(row, 1).data().toString();
            EXPECT_EQ(name, names[row]);
            // The whole name fits its cell, on as many lines as it takes.
            const QRect needed = table->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 8, 10000),
                                                                   Qt::TextWordWrap, name);
            // The name, word-wrapped to the cell's width less 8, must need no more height than the
            // cell has, and the row must end within the viewport.
            EXPECT_LE(needed.height(), cell.height()) << width << ": " << name.toStdString();
            EXPECT_LE(cell.bottom(), table->viewport()->height()) << "all rows in view";
        }
        // The panel is narrower than the longest name on one line: the test holds wrapped names.
        EXPECT_GT(table->fontMetrics().horizontalAdvance(names[1]), table->columnWidth(1)) << width;
    }
}
