#include "windows/info/ValueCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>

namespace {

constexpr std::size_t kKeptLayouts = 64;

// Styles that draw an item's text as the common style does: laid out with the item's alignment in a line as
// wide as the text rectangle less the focus frame's margin, centred by its bounds.
bool drawsCommonItemText(const QStyle* style)
{
    const QString name = style->name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

} // namespace

void ValueCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    constexpr auto kBesideText = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
    const bool plain = !opt.text.isEmpty() && opt.direction == Qt::LeftToRight && !(opt.features & kBesideText) &&
                       !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) && drawsCommonItemText(style);
    if (!plain)
        return QStyledItemDelegate::paint(painter, option, index);
    // Without a check box or a decoration the text has the whole cell; asking the style would measure the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect inner = opt.rect.adjusted(margin, 0, -margin, 0);
    const Qt::Alignment alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    const Laid* laid = laidOut(opt.text, opt.font, inner.width(), alignment);
    // Taller than the cell: the style shows the part it can.
    if (!laid || laid->size.height() > inner.height())
        return QStyledItemDelegate::paint(painter, option, index);

    painter->save();
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect at = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, laid->size, inner);
    laid->layout->draw(painter, QPointF(inner.x(), at.top()));
    painter->restore();
}

const ValueCellDelegate::Laid* ValueCellDelegate::laidOut(const QString& text, const QFont& font, int width,
                                                          Qt::Alignment alignment) const
{
    for (const Laid& known : laid_) {
        if (known.width == width && known.alignment == alignment && known.text == text && known.font == font)
            return known.layout ? &known : nullptr;
    }
    if (laid_.size() == kKeptLayouts)
        laid_.pop_back();
    Laid& made = laid_.emplace_front(Laid{text, font, width, alignment, nullptr, {}});
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(Qt::LeftToRight);
    textOption.setAlignment(alignment);
    layout->setTextOption(textOption);
    // Kept shaped for the paints to come.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    bool fits = line.isValid();
    if (fits) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        fits = line.naturalTextWidth() <= width && !layout->createLine().isValid();
    }
    layout->endLayout();
    if (!fits)
        return nullptr;
    made.size = layout->boundingRect().size().toSize();
    made.layout = std::move(layout);
    return &made;
}
