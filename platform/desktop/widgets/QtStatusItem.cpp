#include "platform/desktop/widgets/QtStatusItem.h"

#include "platform/desktop/widgets/StatusNotifierTray.h"
#include "platform/desktop/widgets/StatusNotifierWatch.h"
#include "platform/desktop/widgets/XEmbedTray.h"
#include "platform/foundation/Log.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

constexpr int kSmallestPixelSize = 6;

// The application's style, for a menu that keeps a panel's worth of the screen clear at either edge: Qt's menu
// starts its next column there.
class PanelClearMenuStyle final : public QProxyStyle {
public:
    PanelClearMenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_MenuDesktopFrameWidth ? std::max(base, QtStatusItem::menuPanelAllowance) : base;
    }
};

bool& loggedMissingTray()
{
    static bool logged = false;
    return logged;
}

// Small text reads best bold and a little narrow, with its glyphs fitted to the pixel grid.
QFont makeTrayFont(const QFont& font, int pixelSize)
{
    QFont tray = font;
    tray.setBold(true);
    tray.setStretch(QFont::SemiCondensed);
    tray.setHintingPreference(QFont::PreferFullHinting);
    tray.setPixelSize(pixelSize);
    return tray;
}

// The same font object for a size as long as the font stays: it holds the size's glyphs as the text engine
// loaded them. Made afresh, the font cache lets them go between a slot's changes, and fitting a new value loaded
// each glyph again at every size it tried, each load running the font's hinting program anew.
QFont trayFont(const QFont& font, int pixelSize)
{
    static QFont kept;
    static QHash<int, QFont> bySize;
    if (!(font == kept) || font.resolveMask() != kept.resolveMask() || bySize.size() > 64) {
        kept = font;
        bySize.clear();
    }
    auto known = bySize.constFind(pixelSize);
    if (known == bySize.cend())
        known = bySize.insert(pixelSize, makeTrayFont(font, pixelSize));
    return known.value();
}

struct InkKey {
    QFont font;
    QString line;
    int pixelSize;
    bool operator==(const InkKey&) const = default;
};

size_t qHash(const InkKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.line, key.pixelSize);
}

// Fitting a slot measures the same lines at the same sizes many times, and its name reads alike from one value
// to the next: measures are kept until the installed fonts change.
QRectF ink(const QString& line, const QFont& font, int pixelSize)
{
    static QPointer<QGuiApplication> watched;
    static QHash<InkKey, QRectF> measured;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); application != watched) {
        measured.clear();
        watched = application;
        if (application)
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application, [] { measured.clear(); });
    }
    InkKey key{font, line, pixelSize};
    if (const auto known = measured.constFind(key); known != measured.cend())
        return known.value();
    if (measured.size() >= 1024)
        measured.clear();
    const QFontMetricsF metrics(trayFont(font, pixelSize));
    // The font's sizes share one face, so a measure that loads a glyph at another size than the last runs the
    // font's hinting program for its size first. The characters of values are loaded in one go the first time a
    // size is measured: a value that changes later loads none, where it ran the program for each new digit.
    static const QString characters = QStringLiteral("0123456789.,-+%\u00b0");
    if (InkKey primed{font, characters, pixelSize}; !measured.contains(primed))
        measured.insert(std::move(primed), metrics.tightBoundingRect(characters));
    const QRectF rect = metrics.tightBoundingRect(line);
    measured.insert(std::move(key), rect);
    return rect;
}

// Where an icon's text goes: all but a margin.
QSize textBox(QSize size)
{
    const int margin = std::max(1, std::min(size.width(), size.height()) / 20);
    return size - QSize(2 * margin, 2 * margin);
}

int gapBetweenLines(int pixelSize)
{
    return std::max(1, pixelSize / 8);
}

bool isNumberPart(QChar c)
{
    // Group separators of the user's locale are blanks of several kinds.
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') ||
           c == QLatin1Char('+') || c.isSpace();
}

// The ways a slot's text can be set, each with a template of its widest usual text: "name: 42.0°C" as the
// value's line under the name, the number and its unit kept together; a bare "42.0°C" whole or as number over
// unit. With `named` false, those without the name.
struct Arrangement {
    QStringList lines;
    QStringList widest;
};

QList<Arrangement> arrangements(const QString& text, bool named = true)
{
    QString name;
    QString value = text.trimmed();
    if (const qsizetype colon = value.indexOf(QLatin1String(": ")); colon > 0) {
        name = value.left(colon).trimmed();
        value = value.mid(colon + 2).trimmed();
    }
    qsizetype unit = 0;
    while (unit < value.size() && isNumberPart(value.at(unit)))
        ++unit;
    const QString widest = QtStatusItem::labelGuide(value);
    const bool split = unit > 0 && unit < value.size();
    if (!name.isEmpty() && named)
        return {{{name, value}, {name, widest}}};
    QList<Arrangement> result{{{value}, {widest}}};
    if (split)
        result.append({{value.left(unit).trimmed(), value.mid(unit).trimmed()},
                       {widest.left(unit).trimmed(), widest.mid(unit).trimmed()}});
    return result;
}

// Each line as large as the width allows, then all capped alike until they fit one above another.
QList<int> fit(const QStringList& lines, const QFont& font, QSize box)
{
    const int tallest = std::max(kSmallestPixelSize, box.height());
    QList<int> widest;
    for (const QString& line : lines) {
        // Text widths grow about linearly with the size: guess from one measure, then step down to fit.
        const double width = ink(line, font, tallest).width();
        int size = width > 0 ? std::min(tallest, int(tallest * box.width() / width)) : tallest;
        while (size > kSmallestPixelSize && ink(line, font, size).width() > box.width())
            --size;
        widest.append(std::max(size, kSmallestPixelSize));
    }
    const auto capped = [&](int cap) {
        QList<int> sizes;
        for (int size : std::as_const(widest))
            sizes.append(std::min(size, cap));
        return sizes;
    };
    const auto height = [&](const QList<int>& sizes) {
        double total = 0;
        for (qsizetype i = 0; i < lines.size(); ++i)
            total += ink(lines.at(i), font, sizes.at(i)).height() + (i > 0 ? gapBetweenLines(sizes.at(i)) : 0);
        return total;
    };
    int low = kSmallestPixelSize, high = *std::max_element(widest.begin(), widest.end());
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (height(capped(middle)) <= box.height())
            low = middle;
        else
            high = middle - 1;
    }
    return capped(low);
}

// The line that carries the value's number (the first with a digit), else the first.
qsizetype primaryLine(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (std::any_of(lines.at(i).begin(), lines.at(i).end(), [](QChar c) { return c.isDigit(); }))
            return i;
    return 0;
}

} // namespace

// The slots shown side by side, each by the widest text it usually takes: the size their numbers share at each
// size of icon, worked out once for all of them.
struct QtStatusItem::SharedSize {
    QStringList widest;
    QFont font;
    QHash<QSize, int> bySize;

    int at(QSize size)
    {
        auto known = bySize.constFind(size);
        if (known == bySize.cend())
            known = bySize.insert(size, QtStatusItem::numberSizeForAll(widest, font, textBox(size)));
        return known.value();
    }
};

namespace {

// One slot's icon, drawn at whatever size it is painted: no scaling, so the text is set for the pixels the
// host gives, and the drawing of each size is kept until the slot changes.
class SlotIconEngine final : public QIconEngine {
public:
    SlotIconEngine(QtStatusItem::Run run, QFont font, QImage image, bool labelled,
                   std::shared_ptr<QtStatusItem::SharedSize> shared)
        : run_(std::move(run)), font_(std::move(font)), image_(std::move(image)), labelled_(labelled),
          shared_(std::move(shared))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawImage(rect, drawn(rect.size() * ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return QPixmap::fromImage(drawn(size)); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SlotIconEngine(*this); }
    QString key() const override { return QStringLiteral("KelvaroTraySlot"); }

private:
    const QImage& drawn(QSize size)
    {
        if (cache_.size() == size)
            return cache_;
        if (image_.isNull())
            cache_ = labelled_ ? QtStatusItem::labelledIconForRun(run_, size)
                               : QtStatusItem::iconForRun(run_, font_, size, shared_->at(size));
        else
            cache_ = image_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return cache_;
    }

    QtStatusItem::Run run_;
    QFont font_;
    QImage image_;
    bool labelled_;
    std::shared_ptr<QtStatusItem::SharedSize> shared_;
    QImage cache_;
};

// The rounded plate of a slot's icon, filled, in `image`; returns the colour that reads on it in the slot's.
QColor drawPlate(QPainter& painter, const QtStatusItem::Run& run, QSize size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = run.color.isValid() ? run.color : QColor(Qt::black);
    const double side = std::min(size.width(), size.height());
    painter.setPen(Qt::NoPen);
    QColor text = color;
    if (run.inverted) {
        painter.setBrush(color);
        text = color.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
    } else {
        // A light plate keeps a dark value legible on a dark panel and the reverse.
        painter.setBrush(color.lightnessF() > 0.6 ? QColor(40, 40, 40, 220) : QColor(245, 245, 245, 230));
    }
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), side / 6, side / 6);
    return text;
}

} // namespace

QtStatusItem::QtStatusItem() : context_(std::make_unique<QObject>()), menu_(new QMenu)
{
    menu_->setTitle(QStringLiteral("UNTITLED"));
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        keepClearOfPanels(menu_);
    const auto popUp = [this](QPoint at) { popUpMenu(at); };
    xembed_ = std::make_unique<XEmbedTray>(menu_, popUp);
    statusNotifier_ = std::make_unique<StatusNotifierTray>(menu_, popUp, [this] { bringTitlesUpToDate(); });
    // Whether a StatusNotifierWatcher runs is known only once the bus has answered; until then nothing shows.
    QObject::connect(&StatusNotifierWatch::shared(), &StatusNotifierWatch::changed, context_.get(), [this] { chooseTray(); });
    QObject::connect(menu_, &QMenu::aboutToShow, context_.get(), [this] { bringTitlesUpToDate(); });
    chooseTray();
}

QtStatusItem::~QtStatusItem()
{
    context_.reset();
    // The icons go first, each as its transport lets them go while a host may still read them; then the menu
    // they show, once the calls already handed over are done.
    xembed_.reset();
    statusNotifier_.reset();
    const bool running = QThread::currentThread()->loopLevel() > 0 && !QCoreApplication::closingDown();
    if (running)
        menu_->deleteLater();
    else
        delete menu_;
}

void QtStatusItem::keepClearOfPanels(QMenu* menu)
{
    auto* style = new PanelClearMenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
}

QtStatusItem::Layout QtStatusItem::layoutForText(const QString& text, const QFont& font, QSize size, int largest)
{
    // The number as large as it gets; then the smallest line as large as it gets.
    const auto better = [](const Layout& one, const Layout& other) {
        const int number = one.pixelSizes.at(primaryLine(one.lines));
        const int otherNumber = other.pixelSizes.at(primaryLine(other.lines));
        return number > otherNumber ||
               (number == otherNumber && *std::min_element(one.pixelSizes.begin(), one.pixelSizes.end()) >
                                             *std::min_element(other.pixelSizes.begin(), other.pixelSizes.end()));
    };
    // A line wider than the box even at the smallest size would be cut at both sides.
    const auto whole = [&](const Layout& layout) {
        for (qsizetype i = 0; i < layout.lines.size(); ++i)
            if (ink(layout.lines.at(i), font, layout.pixelSizes.at(i)).width() > size.width())
                return false;
        return true;
    };
    // With the name where it fits whole, else the value alone; cut only where nothing fits.
    Layout best;
    Layout cut;
    for (const bool named : {true, false}) {
        for (const auto& [lines, widest] : arrangements(text, named)) {
            Layout layout{lines, fit(lines, font, size)};
            const qsizetype primary = primaryLine(lines);
            // One size for every slot at a size of the host's, whatever its value: that of the widest usual
            // text. Neither neighbouring slots nor a slot from one value to the next change size.
            const QList<int> usual = fit(widest, font, size);
            for (qsizetype i = 0; i < lines.size(); ++i)
                layout.pixelSizes[i] = std::min(layout.pixelSizes.at(i), usual.at(i));
            // No unit or name outshines the number.
            const int number = std::min(layout.pixelSizes.at(primary), std::max(largest, kSmallestPixelSize));
            for (int& lineSize : layout.pixelSizes)
                lineSize = std::min(lineSize, number);
            Layout& pool = whole(layout) ? best : cut;
            if (pool.lines.isEmpty() || better(layout, pool))
                pool = std::move(layout);
        }
        if (!best.lines.isEmpty())
            return best;
    }
    return cut;
}

int QtStatusItem::numberSizeForAll(const QStringList& texts, const QFont& font, QSize size)
{
    int smallest = INT_MAX;
    for (const QString& text : texts) {
        const Layout layout = layoutForText(text, font, size);
        if (!layout.lines.isEmpty())
            smallest = std::min(smallest, layout.pixelSizes.at(primaryLine(layout.lines)));
    }
    return smallest;
}

QImage QtStatusItem::iconForRun(const Run& run, const QFont& font, QSize size, int largestNumber)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor text = drawPlate(painter, run, size);
    const QSize box = textBox(size);
    const int margin = (size.width() - box.width()) / 2;
    const Layout layout = layoutForText(run.shortText.isEmpty() ? run.text : run.shortText, font, box, largestNumber);
    QList<QRectF> inks;
    double height = 0;
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        inks.append(ink(layout.lines.at(i), font, layout.pixelSizes.at(i)));
        height += inks.last().height() + (i > 0 ? gapBetweenLines(layout.pixelSizes.at(i)) : 0);
    }
    painter.setPen(text);
    double top = margin + (box.height() - height) / 2;
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        const QRectF& lineInk = inks.at(i);
        if (i > 0)
            top += gapBetweenLines(layout.pixelSizes.at(i));
        painter.setFont(trayFont(font, layout.pixelSizes.at(i)));
        // Whole pixels: hinted glyphs stay sharp only on the grid.
        painter.drawText(QPointF(std::round((size.width() - lineInk.width()) / 2 - lineInk.left()),
                                 std::round(top - lineInk.top())),
                         layout.lines.at(i));
        top += lineInk.height();
    }
    return image;
}

QImage QtStatusItem::labelledIconForRun(const Run& run, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setBrush(drawPlate(painter, run, size));
    const double side = std::min(size.width(), size.height());
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)).center(), side * 0.3, side * 0.3);
    return image;
}

QString QtStatusItem::labelForRun(const Run& run)
{
    // The value alone: a panel gives its labels little room (GNOME's cuts eight named ones to "SM…"), and the
    // tooltip names the sensor.
    QString text = run.text.trimmed();
    if (const qsizetype colon = text.indexOf(QLatin1String(": ")); colon > 0)
        text = text.mid(colon + 2).trimmed();
    return text;
}

QString QtStatusItem::labelGuide(const QString& label)
{
    // Every digit as wide as the widest: values of as many digits read alike.
    QString widest = label;
    for (QChar& c : widest)
        if (c.isDigit())
            c = QLatin1Char('8');
    return widest;
}

void QtStatusItem::setTitle(const Title& title, const QFont& font)
{
    // Every tick sets the title; a slot is drawn and sent again only when it reads differently.
    if (title == title_ && font == font_)
        return;
    if (font != font_)
        for (Slot& slot : slots_)
            slot.shown.reset();
    font_ = font;
    title_ = title;
    showIcons();
}

void QtStatusItem::setImage(const QImage& image)
{
    if (image == image_)
        return;
    image_ = image;
    for (Slot& slot : slots_)
        slot.shown.reset();
    showIcons();
}

void QtStatusItem::chooseTray()
{
    const StatusNotifierWatch& watch = StatusNotifierWatch::shared();
    Tray tray = Tray::None;
    if (watch.state() == StatusNotifierWatch::State::Present)
        tray = Tray::StatusNotifier;
    else if (watch.state() == StatusNotifierWatch::State::Absent &&
             QGuiApplication::platformName() == QLatin1String("xcb"))
        tray = Tray::XEmbed;
    const bool newWatcher = tray == Tray::StatusNotifier && watch.generation() != watcherGeneration_;
    watcherGeneration_ = watch.generation();
    if (tray == tray_ && !newWatcher)
        return;

    if (tray != tray_)
        if (TrayTransport* left = transport(tray_))
            left->leave();
    if (tray == Tray::None && watch.state() != StatusNotifierWatch::State::Unknown &&
        !std::exchange(loggedMissingTray(), true))
        log("StatusItem", QStringLiteral("no system tray yet; the values show in the tray once one starts"));
    if (tray != tray_)
        shownCount_ = 0;
    tray_ = tray;
    // Its hosts read the menu as soon as the items register: the titles set meanwhile go out first.
    if (titlesRead())
        bringTitlesUpToDate();
    if (TrayTransport* entered = transport(tray_))
        entered->enter();
    showIcons();
}

TrayTransport* QtStatusItem::transport(Tray tray) const
{
    switch (tray) {
    case Tray::XEmbed:
        return xembed_.get();
    case Tray::StatusNotifier:
        return statusNotifier_.get();
    case Tray::None:
        break;
    }
    return nullptr;
}

void QtStatusItem::showIcons()
{
    const bool showsImage = title_.isEmpty() && !image_.isNull();
    const qsizetype count = tray_ == Tray::None ? 0 : showsImage ? 1 : title_.size();
    while (slots_.size() < count)
        slots_.append(Slot{});

    TrayTransport* const shownBy = transport(tray_);
    if (shownBy && count > shownCount_)
        shownBy->prepareSlots(count);
    // Where the host draws the slot's text as a label, the icon need not carry it.
    const bool labelled = shownBy && shownBy->drawsLabels() && !showsImage;
    // The slots' numbers share one size: where a slot's widest usual text changes, all are set again.
    QStringList widest;
    for (qsizetype i = 0; i < count && !showsImage; ++i)
        widest.append(labelGuide(title_.at(i).shortText.isEmpty() ? title_.at(i).text : title_.at(i).shortText));
    if (!sharedSize_ || sharedSize_->widest != widest || sharedSize_->font != font_) {
        sharedSize_ = std::make_shared<SharedSize>(SharedSize{widest, font_, {}});
        for (Slot& slot : slots_)
            slot.shown.reset();
    }
    for (qsizetype i = 0; i < count; ++i) {
        Slot& slot = slots_[i];
        const Run run = showsImage ? Run{} : title_.at(i);
        bool drawn = false;
        if (slot.shown != run || slot.labelled != labelled) {
            slot.shown = run;
            slot.labelled = labelled;
            slot.icon = QIcon(new SlotIconEngine(run, font_, showsImage ? image_ : QImage(), labelled, sharedSize_));
            drawn = true;
        }
        // Each slot names its own value: names cut short in the icons may read alike.
        const QString toolTip = showsImage             ? QCoreApplication::applicationName()
                                : run.toolTip.isEmpty() ? run.text.trimmed()
                                                        : run.toolTip;
        if (shownBy) {
            const QString label = showsImage ? QString() : labelForRun(run);
            // GNOME's host now and then misses an icon's new picture: the picture beside a label is sent again
            // as the label changes, as a picture with the value in it was.
            const bool relabelled = label != std::exchange(slot.label, label);
            shownBy->showSlot(i, slot.icon, drawn || (labelled && relabelled), toolTip);
            shownBy->labelSlot(i, label, labelGuide(label));
        }
    }
    // Slots beyond the count hidden and kept: a host may still read them, and a later count shows them again.
    if (shownBy)
        shownBy->hideSlotsFrom(count);
    const bool more = count > shownCount_;
    const qsizetype before = shownCount_;
    shownCount_ = count;
    if (more && shownBy)
        shownBy->showMore(before, count);
}

void QtStatusItem::popUpMenu(QPoint at)
{
    if (!menu_ || menu_->isVisible())
        return;
    // Its size below is that of the titles it will show.
    bringTitlesUpToDate();
    // A Wayland client's menu that none of its windows opened is a window of its own, which a tiling compositor
    // makes a tile the size of the screen: of one size, it floats. The window's limits only: the menu's own
    // would lay its items out in one column, off the screen.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        menu_->winId();
        if (QWindow* window = menu_->windowHandle()) {
            const QSize size = menu_->sizeHint();
            window->setMinimumSize(size);
            window->setMaximumSize(size);
        }
    }
    menu_->popup(at);
}

qsizetype QtStatusItem::menuItemCount() const
{
    return items_.size();
}

void QtStatusItem::setMenuItems(const QStringList& titles)
{
    if (titles == items_)
        return;
    if (titles.size() == items_.size()) {
        // The same items with other titles: changed in place, as a host may be showing the menu.
        for (qsizetype i = 0; i < titles.size(); ++i)
            setMenuItemTitle(i, titles.at(i));
        return;
    }
    items_ = titles;
    rebuildMenu();
}

void QtStatusItem::setMenuItemTitle(qsizetype index, const QString& title)
{
    if (index < 0 || index >= items_.size())
        return;
    items_[index] = title;
    if (index >= itemActions_.size())
        return;
    // About a dozen values change at each tick, and each title set costs the menu its own bookkeeping.
    if (!titlesRead()) {
        titlesBehind_ = true;
        return;
    }
    if (itemActions_.at(index)->text() != title)
        itemActions_.at(index)->setText(title);
}

bool QtStatusItem::titlesRead() const
{
    const TrayTransport* shownBy = transport(tray_);
    return menu_->isVisible() || (shownBy && shownBy->hostsReadClosedMenu());
}

void QtStatusItem::bringTitlesUpToDate()
{
    if (!std::exchange(titlesBehind_, false))
        return;
    for (qsizetype i = 0; i < itemActions_.size() && i < items_.size(); ++i)
        if (itemActions_.at(i)->text() != items_.at(i))
            itemActions_.at(i)->setText(items_.at(i));
}

int QtStatusItem::hostMenuLineHeight()
{
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return 36;
    return std::max(20, QFontMetrics(QApplication::font()).height() + 12);
}

namespace {

qsizetype menuLines(int screenHeight)
{
    return (screenHeight - 2 * QtStatusItem::menuPanelAllowance) / QtStatusItem::hostMenuLineHeight();
}

} // namespace

qsizetype QtStatusItem::valuesAtTopLevel(int screenHeight, qsizetype trailingLines)
{
    // The separator and the submenu's line.
    return std::max<qsizetype>(1, menuLines(screenHeight) - trailingLines - 2);
}

void QtStatusItem::rebuildMenu()
{
    // The one menu stays where the icons and the hosts know it; only its items change. Hosts that draw the
    // menu themselves do not scroll it, nor know the screen it opens on: the values beyond what fits above the
    // commands on this screen go into a submenu, so that every command is on the screen.
    menu_->clear();
    titlesBehind_ = false;
    if (moreValues_)
        moreValues_->deleteLater();
    itemActions_.clear();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int height = screen ? screen->geometry().height() : 768;
    // Each submenu fits the screen too: a page of values, the rest in the next one at its top.
    qsizetype room = valuesAtTopLevel(height, trailing_.size());
    // A page opens at the top of the menu before it and is no taller: its values take the commands' lines
    // too, not their separators.
    const qsizetype perPage = room + std::count_if(trailing_.cbegin(), trailing_.cend(),
                                                   [](const QAction* a) { return !a->isSeparator(); });
    QMenu* into = menu_;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (room == 0 && items_.size() > i + 1) {
            // At the top of its menu: a host that draws the menu puts a submenu's top at its line's without
            // moving it onto the screen (KDE's), so each page has the whole height of the menu below it.
            QMenu* more = new QMenu(QCoreApplication::translate("QtStatusItem", "More Values"), into);
            into->insertMenu(into->actions().constFirst(), more);
            if (into == menu_)
                moreValues_ = more;
            into = more;
            room = perPage;
        }
        itemActions_.append(into->addAction(items_.at(i)));
        --room;
    }
    if (!trailing_.isEmpty()) {
        if (!items_.isEmpty())
            menu_->addSeparator();
        menu_->addActions(trailing_);
    }
}

} // namespace platform
