#pragma once
// ValueCellDelegate: draws the overview's short one-line cells (values, limits) from text laid out once. The
// item view's own drawing lays each text out twice at every paint, once to elide it and once to draw it, which
// was most of the table's cost of a tick. A cell looks as the style draws it: the background and selection are
// the style's, and only with the styles whose item text is the common one is the text drawn here; anything else
// (an elided, wrapped, decorated, focused or edited cell) is drawn by the style. Main thread.

#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <deque>
#include <memory>

class ValueCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Laid {
        QString text;
        QFont font;
        int width = 0;
        Qt::Alignment alignment;
        std::unique_ptr<QTextLayout> layout;
        QSize size; // of the layout's bounds, as the style rounds them
    };
    // The text laid out for a line `width` wide; null where it takes more than one line or does not fit.
    // A text that fits on one line lays out alike whether the item wraps or not.
    const Laid* laidOut(const QString& text, const QFont& font, int width, Qt::Alignment alignment) const;

    // The last texts laid out: a table shows a few dozen cells, most of them again and again.
    mutable std::deque<Laid> laid_;
};
