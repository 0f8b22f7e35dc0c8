#include "framework/widgets/TEVAboutPanel.h"

#include "framework/TEVApplicationDelegate.h"
#include "framework/widgets/TEVLinkTextField.h"
#include "framework/widgets/TEVSimpleColorView.h"
#include "platform/desktop/BundleImage.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Values.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The icon view and its reflection are both this size and stacked with no spacing, so the icon
// column is 256 points tall.
constexpr int kIconSize = 128;
constexpr int kCreditsPadding = 8; // line feeds before and after the credits, so they scroll in and out
// The scrolling credits fade in and out over this many points at their edges, and keep this much room from
// the link below, so no half-cut line seems to run into the texts around them.
constexpr int kCreditsFade = 14;
constexpr int kCreditsGap = 10;

// Over the credits: the backdrop's colour at their top and bottom edges, clear between.
class CreditsFade final : public QWidget {
public:
    // As a child of the credits widget it moves with them; the event filter keeps its size in step
    // with theirs.
    explicit CreditsFade(QWidget* credits)
        : QWidget(credits)
    {
        // Clicks pass through to the credits beneath, so links in them stay usable.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        credits->installEventFilter(this);
        setGeometry(credits->rect());
        // Raised above the viewport, which is a sibling child of the credits widget, so the
        // gradients paint over the text.
        raise();
    }

protected:
    // Returning false lets the resize still reach the credits widget itself; the overlay only
    // watches.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Base is also the backdrop's colour, so the solid ends of the gradients blend into the
        // panel around the credits.
        QColor solid = window()->palette().color(QPalette::Base);
        QColor clear = solid;
        clear.setAlpha(0);
        // Capped at a third of the height so the two bands never overlap: credits 30 points tall
        // get min(14, 10) = 10-point bands.
        const int fade = std::min(kCreditsFade, height() / 3);
        QLinearGradient top(0, 0, 0, fade);
        top.setColorAt(0, solid);
        top.setColorAt(1, clear);
        painter.fillRect(QRect(0, 0, width(), fade), top);
        // The bottom band mirrors the top one: clear at its upper edge, solid at the lower edge.
        QLinearGradient bottom(0, height() - fade, 0, height());
        bottom.setColorAt(0, clear);
        bottom.setColorAt(1, solid);
        painter.fillRect(QRect(0, height() - fade, width(), fade), bottom);
    }
};

// The localised information dictionary (InfoPlist.strings) first, then Info.plist.
std::optional<QString> infoString(const platform::Bundle& bundle, const QString& key)
{
    if (bundle.hasStringTable(QStringLiteral("InfoPlist"))) {
        // A sentinel default tells "key absent from the table" apart from a real translation,
        // since a missing key yields the default back.
        const QString missing = QStringLiteral("\x01");
        const QString localized = bundle.localizedString(key, missing, QStringLiteral("InfoPlist"));
        if (localized != missing)
            return localized;
    }
    // Also the path when no InfoPlist table exists; the result is empty when the info dictionary
    // has no string for the key.
    return platform::values::toString(bundle.objectForInfoDictionaryKey(key));
}

QString supportString(const QString& key)
{
    // With a delegate, its lookup is used. Otherwise the main bundle's table is used, and without
    // a bundle the key itself is returned, so "Version %@" still works as English text.
    if (const auto delegate = TEVApplicationDelegate::applicationDelegate())
        return delegate->localizedUIPolitenessAgnosticStringForKey(key, {}, TEVApplicationDelegate::kStringTable);
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key, {}, TEVApplicationDelegate::kStringTable) : key;
}

} // namespace

// The panel has no parent and is made lazily. The QPointer turns null if the panel is deleted, so
// the next call builds a fresh one.
TEVAboutPanel* TEVAboutPanel::standardAboutPanel()
{
    static QPointer<TEVAboutPanel> shared;
    if (!shared)
        shared = new TEVAboutPanel;
    return shared;
}

void TEVAboutPanel::restoreWindowWithIdentifier(const QString& identifier,
                                                const std::function<void(QWidget*, std::optional<platform::Error>)>& completionHandler)
{
    // Matches the object name the constructor gives the panel; any other identifier fails with the
    // delegate's resume error.
    if (identifier == kRestorationIdentifier)
        completionHandler(standardAboutPanel(), std::nullopt);
    else
        completionHandler(nullptr, TEVApplicationDelegate::errorForWindowResumeFailure());
}

// Widgets first, then layouts, then updateContent, so the content is read once, when the panel is
// built.
TEVAboutPanel::TEVAboutPanel(QWidget* parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(kRestorationIdentifier);
    setWindowTitle(tr("About"));

    // The backdrop sits below every other child; it also repaints behind the scrolling credits.
    backdrop_ = new TEVSimpleColorView(this);
    // The backdrop is sized to the whole panel in resizeEvent and recoloured on PaletteChange in
    // changeEvent.
    backdrop_->setColor(palette().color(QPalette::Base));
    backdrop_->lower();

    applicationIconView_ = new QLabel(this);
    applicationIconView_->setFixedSize(kIconSize, kIconSize);
    applicationIconEffectView_ = new QLabel(this);
    // As large as the icon: the reflection is the icon itself, upside down, and fades over that height.
    applicationIconEffectView_->setFixedSize(kIconSize, kIconSize);
    logoView_ = new QLabel(this);
    applicationNameField_ = new QLabel(this);
    QFont nameFont = applicationNameField_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    applicationNameField_->setFont(nameFont);
    versionField_ = new QLabel(this);
    copyrightField_ = new QLabel(this);
    creditsText_ = new QTextBrowser(this);
    creditsText_->setFrameShape(QFrame::NoFrame);
    // Scroll bars are off, so the credits move only through setCreditsScrollOffset.
    creditsText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    creditsText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the viewport transparent, the backdrop shows through; that is why
    // setCreditsScrollOffset repaints the backdrop behind the credits.
    creditsText_->viewport()->setAutoFillBackground(false);
    creditsText_->setAttribute(Qt::WA_TranslucentBackground);
    // The overlay is owned by the credits widget, so no pointer to it is kept.
    new CreditsFade(creditsText_);
    sloganLinkField_ = new TEVLinkTextField(this);

    auto* iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(0);
    iconColumn->addWidget(applicationIconView_);
    iconColumn->addWidget(applicationIconEffectView_);
    // The stretch keeps the icon and its reflection at the top of the column.
    iconColumn->addStretch();
    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(logoView_);
    textColumn->addWidget(applicationNameField_);
    textColumn->addWidget(versionField_);
    textColumn->addWidget(copyrightField_);
    // Stretch 1: the credits take the vertical room left over by the fixed-height labels.
    textColumn->addWidget(creditsText_, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(iconColumn);
    top->addLayout(textColumn, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addSpacing(kCreditsGap);
    layout->addWidget(sloganLinkField_, 0, Qt::AlignHCenter);
    resize(520, 340);
    // Also the only way to close it where no window manager draws a title bar.
    platform::PanelKeys::installInto(this);

    updateContent();
}

TEVAboutPanel::~TEVAboutPanel()
{
    stopAnimation();
}

void TEVAboutPanel::openAboutPanel()
{
    // Moves the top-left so the rect's centre lands on the screen centre: a 520×340 panel on a
    // screen centred at (960, 540) goes to (701, 371).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Started before show; from then on changeEvent starts and stops the timer as the panel gains
    // or loses activation.
    startAnimation();
    show();
    raise();
    activateWindow();
}

void TEVAboutPanel::closeAboutPanel()
{
    close();
}

void TEVAboutPanel::startAnimation()
{
    // While a timer exists, a second call adds no second timer.
    if (animationTimer_.isValid())
        return;
    // A tick arriving after the panel is gone finds the QPointer null and does nothing.
    QPointer<TEVAboutPanel> self(this);
    animationTimer_ = platform::RunLoop::main()->addTimer(
        platform::durationFromSeconds(double(kAnimationInterval)),
        [self] {
            if (self)
                self->stepAnimation();
        },
        true);
}

void TEVAboutPanel::stopAnimation()
{
    // Resetting after invalidating makes isValid false, so a later startAnimation builds a new
    // timer.
    animationTimer_.invalidate();
    animationTimer_ = {};
}

void TEVAboutPanel::stepAnimation()
{
    // At the end, the value clamps at the maximum: with a maximum of 200, reading 200 twice in a
    // row sets y to 0 and the next offset to 1. The credits pause one tick, then restart from the
    // top.
    double y = creditsScrollOffset();
    if (std::abs(y - lastOffset_) < 1e-8)
        y = 0; // the credits did not move since the last step: their end is reached
    lastOffset_ = y;
    setCreditsScrollOffset(y + 1);
}

double TEVAboutPanel::creditsScrollOffset() const
{
    // Without the credits widget the offset reads as 0.
    return creditsText_ ? double(creditsText_->verticalScrollBar()->value()) : 0.0;
}

void TEVAboutPanel::setCreditsScrollOffset(double offset)
{
    // The scroll bar holds integers, so the offset is rounded to the nearest one.
    creditsText_->verticalScrollBar()->setValue(int(std::lround(offset)));
    backdrop_->update(creditsText_->geometry());
    creditsText_->viewport()->update();
}

void TEVAboutPanel::setCreditsString(const QTextDocument& credits)
{
    // The clone is parented to the credits widget, so the caller's document may be a temporary, as
    // in updateContent.
    creditsText_->setDocument(credits.clone(creditsText_));
}

void TEVAboutPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The credits scroll only while the panel is the active window.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            startAnimation();
        else
            stopAnimation();
    } else if (event->type() == QEvent::PaletteChange) {
        backdrop_->setColor(palette().color(QPalette::Base));
    }
}

void TEVAboutPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

QImage TEVAboutPanel::reflectionImage(const QIcon& icon, const QSize& size, const QColor& background)
{
    // A null icon or an empty size gives a null image, which leaves the reflection view blank.
    if (icon.isNull() || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.save();
    // Translating by the height and then scaling y by -1 maps each row y to height − y, which
    // flips the icon upside down.
    painter.translate(0, size.height());
    painter.scale(1, -1);
    // Into the whole image, as the icon view shows it at the same size.
    painter.drawPixmap(QRect(QPoint(0, 0), size), icon.pixmap(size));
    painter.restore();
    // Lines of the background from the top edge down, ever less transparent: the reflection fades out.
    const double h = size.height();
    QColor line = background.toRgb();
    // Opacity rises by 1/(1.2·h) per half-point step. For h = 128 it reaches 1 after about 123
    // steps, about 61 points down, so the lower half is plain background.
    double opacity = 0.2;
    QPen pen;
    pen.setWidthF(2);
    for (double y = 0; y < h; y += 0.5) {
        // The cap stops the last increment from pushing the alpha past 1.
        line.setAlphaF(float(std::min(opacity, 1.0)));
        pen.setColor(line);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
        if (opacity < 1)
            opacity += 1 / h / 1.2;
    }
    return image;
}

void TEVAboutPanel::updateContent()
{
    const auto bundle = platform::Bundle::main();
    // Without a main bundle, every label stays empty and no credits are loaded.
    if (!bundle)
        return;
    if (const auto name = infoString(*bundle, QStringLiteral("CFBundleName")))
        applicationNameField_->setText(*name);
    if (const auto shortVersion = infoString(*bundle, QStringLiteral("CFBundleShortVersionString"))) {
        QString version = *shortVersion;
        // Appended only when a short version exists. "1.2" with build "345" gives "Version 1.2
        // (Build 345)" with untranslated strings.
        if (const auto build = infoString(*bundle, QStringLiteral("CFBundleVersion")))
            version += supportString(QStringLiteral(" (Build %@)")).replace(QStringLiteral("%@"), *build);
        versionField_->setText(supportString(QStringLiteral("Version %@")).replace(QStringLiteral("%@"), version));
    }
    if (const auto copyright = infoString(*bundle, QStringLiteral("NSHumanReadableCopyright")))
        copyrightField_->setText(*copyright);

    // The program's own icon: the window icon may by now be the Dock tile with its values.
    const QImage bundleIcon = platform::bundleImage(bundle.get(), QStringLiteral("NSApplicationIcon"));
    // The bundle's icon is preferred; the window icon is only the fallback.
    const QIcon icon = bundleIcon.isNull() ? QGuiApplication::windowIcon() : QIcon(QPixmap::fromImage(bundleIcon));
    if (!icon.isNull()) {
        applicationIconView_->setPixmap(icon.pixmap(applicationIconView_->size()));
        // The fade lines use the same Base colour as the backdrop, so the reflection blends into
        // the panel.
        applicationIconEffectView_->setPixmap(QPixmap::fromImage(
            reflectionImage(icon, applicationIconEffectView_->size(), palette().color(QPalette::Base))));
    }
    if (const QImage logo = platform::bundleImage(bundle.get(), QStringLiteral("TEVLogo")); !logo.isNull())
        logoView_->setPixmap(QPixmap::fromImage(logo));

    if (const auto path = bundle->pathForResource(QStringLiteral("Credits"), QStringLiteral("html"))) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly)) {
            QTextDocument credits;
            credits.setHtml(QString::fromUtf8(file.readAll()));
            QTextCursor cursor(&credits);
            // The cursor starts at the document's beginning, so the line feeds go first before the
            // text and then after it. The text therefore scrolls in from below and out at the top.
            const QString padding(kCreditsPadding, QLatin1Char('\n'));
            cursor.insertText(padding);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(padding);
            // Only the text colour, so the credits read on the backdrop whatever the file says.
            cursor.select(QTextCursor::Document);
            QTextCharFormat format;
            format.setForeground(palette().color(QPalette::Text));
            cursor.setCharFormat(format);
            setCreditsString(credits);
        }
    }

    // This slogan text is fixed and is not looked up in any string table.
    sloganLinkField_->setStringValue(QStringLiteral("There is no \u201CApp\u201D like that! Definitely not available on the App Store."));
    // Without a delegate or a bundle, supportString returns the key itself, which then becomes the
    // URL.
    sloganLinkField_->setLinkedURL(QUrl(supportString(QStringLiteral("URL_FULLSOFTWARE"))));
}
