// The overview's value cells drawn from kept layouts must look exactly as the item view draws them, in every
// state a cell takes, and again when drawn from what was kept.

#include "windows/info/ValueCellDelegate.h"

#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<QTableWidget> table(QStyle* style, bool ownCells)
{
    const char* rows[][3] = {
        {"37°C", "12.34 V", "-0.0 W"},
        {"123456789012 RPM", "1,5 A", ""}, // the first too wide for its column: elided by the style
        {"45.0°C/113.0°F", "0.35 A", "7 W"},
    };
    auto t = std::make_unique<QTableWidget>(3, 3);
    t->setStyle(style);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* cell = new QTableWidgetItem(QString::fromUtf8(rows[row][column]));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(row, column, cell);
        }
    }
    // The middle column narrower than "12.34 V": word-wrapped by the style onto two lines.
    t->setColumnWidth(0, 90);
    t->setColumnWidth(1, 40);
    t->setColumnWidth(2, 110);
    if (ownCells)
        t->setItemDelegate(new ValueCellDelegate(t.get()));
    t->resize(300, 140);
    return t;
}

} // namespace

TEST(ValueCellDelegate, DrawsCellsAsTheItemViewDoes)
{
    const struct Case {
        const char* style;
        int selectedRow;
        bool enabled;
    } cases[] = {
        {"fusion", -1, true}, {"fusion", 0, true}, {"fusion", 2, false}, {"windows", 2, true}, {"windows", -1, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(c.style)));
        ASSERT_TRUE(style) << c.style;
        const auto theirs = table(style.get(), false);
        const auto ours = table(style.get(), true);
        for (QTableWidget* t : {theirs.get(), ours.get()}) {
            if (c.selectedRow >= 0)
                t->selectRow(c.selectedRow);
            t->setEnabled(c.enabled);
        }
        const QImage expected = theirs->grab().toImage();
        EXPECT_EQ(ours->grab().toImage(), expected) << c.style << ", row " << c.selectedRow << " selected";
        // Drawn again from the layouts kept by the first paint, after a value changed.
        theirs->item(0, 0)->setText(QStringLiteral("38°C"));
        ours->item(0, 0)->setText(QStringLiteral("38°C"));
        EXPECT_EQ(ours->grab().toImage(), theirs->grab().toImage()) << c.style << ", drawn again";
    }
}
