#pragma once
// SensorGridLayout: lays out the sensor window's text of cells, where each line holds cells a fixed width
// apart and a tab leads (right, centred) or ends (left) each cell's text. Each cell's text, with the tab that
// follows it, is laid out on its own and its measures kept: a changed value lays out its own cell again, and a
// line's height and the places below change only where a cell's height does. The text engine lays out a whole
// line again for any change in it, which shaped thousands of cells a tick. The text looks as the standard
// layout with those stops lays it out. Only for text that runs from the left, without wrapping. Main thread.

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QBrush>
#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <vector>
#include <QTextOption>

class SensorGridLayout final : public QAbstractTextDocumentLayout {
public:
    // `cell`: the distance of the cells; `type`: how a text stands in its cell (a left, right or centre tab).
    SensorGridLayout(QTextDocument* document, double cell, QTextOption::TabType type);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    // Also lays out the block's own text layout, which the view reads for a cursor or a selection.
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    // The block's place without laying anything out.
    QRectF lineRect(const QTextBlock& block) const;
    // How many cells were laid out so far, and how many of those had their text shaped rather than measures kept
    // for the same text in the same fonts.
    qsizetype cellsLaidOut() const { return cellsLaidOut_; }
    qsizetype cellsShaped() const { return cellsShaped_; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
    void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
    void drawInlineObject(QPainter*, const QRectF&, QTextInlineObject, int, const QTextFormat&) override {}

private:
    // A cell's text and the tab after it, laid out as one line at the cell's place in its block; only its measures are
    // kept.
    struct Cell {
        int start = 0;  // in the block
        int length = 0; // with its tab
        bool endsInTab = false;
        // In 64ths of a pixel as a stop measures them: its text's advance without the tab, its place and where
        // its text ends.
        int width = 0;
        int x = 0;
        int right = 0;
        qreal ascent = 0, descent = 0, leading = 0, height = 0;
        QBrush tabBrush; // of the tab that ends it
    };
    struct Line {
        std::vector<Cell> cells;
        QRectF rect;
        qreal ascent = 0, descent = 0, leading = 0; // the largest of its cells'
        int right = 0;                               // where its rightmost text ends, in 64ths
        mutable bool engineLaidOut = false;          // the block's own layout holds lines for its current text
    };

    // `indexes`, when given, gets each range's format index in the document.
    QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block, int from, int to, QList<int>* indexes = nullptr) const;
    std::unique_ptr<QTextLayout> newCellLayout(const QTextBlock& block, const QString& piece,
                                               const QList<QTextLayout::FormatRange>& formats, bool keepGlyphs) const;
    // The laid-out line of `cell` of `line` in `block` (whose text is `text`), at its place, to draw or point into.
    std::shared_ptr<QTextLayout> shownCell(const QTextBlock& block, const QString& text, const Line& line, const Cell& cell) const;
    // The cells of `text`, which stands from `from` to `to` in `block`, each laid out.
    std::vector<Cell> makeCells(const QTextBlock& block, const QString& text, int from, int to);
    void layOutCell(Cell& cell, const QTextBlock& block, const QString& piece, const QList<QTextLayout::FormatRange>& formats,
                    const QList<int>& indexes);
    // Where the `index`th cell of a line starts its text of `width` (64ths).
    int cellX(std::size_t index, int width) const;
    int unclampedCellX(std::size_t index, int width) const;
    void placeCell(Line& line, std::size_t index);
    // Places all cells of `line` and finds its size; whether its height changed.
    bool placeCells(Line& line);
    void rebuild(const QTextBlock& block);
    // Lays out again the cells of `block` that a change at `rel` reaches; false where the cells do not fit the
    // change (the block is laid out anew).
    bool edit(const QTextBlock& block, int rel, int removed, int added);
    void forgetEngineLines(const QTextBlock& block, const Line& line);
    // Puts the blocks from `number` on below the one before it.
    void stackFrom(int number);
    // The old layout of the whole block with the engine's lines, for whoever reads block.layout().
    void layOutEngineLines(const QTextBlock& block) const;

    // The engine's own layout of `block` with its stops, for drawing a selection the way it would.
    const QTextLayout& engineLayout(const QTextBlock& block) const;

    double cell_;
    QTextOption::TabType type_;
    std::vector<Line> lines_; // by block number
    mutable QHash<int, std::shared_ptr<QTextLayout>> engineLayouts_;
    QSizeF size_;
    qsizetype cellsLaidOut_ = 0;
    qsizetype cellsShaped_ = 0;

    // What laying out a cell's text gives, kept by its text and fonts: values wander among a few texts, and
    // computers of one kind show the same ones. Two generations of at most kKeptMeasures: the older goes when
    // the newer is full, so texts still seen stay.
    struct Measures {
        int width = 0;
        qreal ascent = 0, descent = 0, leading = 0, height = 0;
    };
    static constexpr qsizetype kKeptMeasures = 1024;
    // The key of `piece` in `formats`; null where its measures are not kept.
    QString measuresKey(const QString& piece, const QList<QTextLayout::FormatRange>& formats, const QList<int>& indexes);
    // What a format lays text out with, its colours aside: a small number the same for formats alike.
    int shapeOf(int index, const QTextCharFormat& format);
    void forgetMeasures();
    QHash<QString, Measures> measures_, olderMeasures_;
    struct FormatShape {
        QTextCharFormat format; // as last seen at its index
        int shape = -1;
    };
    QList<FormatShape> shapeOfFormat_; // by the document's format index
    QList<QTextCharFormat> shapes_;

    // Shaped cells by their text, for the paints that follow: a changed value is shaped to be measured and drawn
    // right after, and a window draws the same few cells at every expose. The most recent kKeptShapes.
    struct Shaped {
        QList<QTextLayout::FormatRange> formats;
        std::shared_ptr<QTextLayout> layout;
    };
    static constexpr qsizetype kKeptShapes = 64;
    void keepShaped(const QString& piece, const QList<QTextLayout::FormatRange>& formats,
                    const std::shared_ptr<QTextLayout>& layout) const;
    mutable QHash<QString, Shaped> shaped_;
};
