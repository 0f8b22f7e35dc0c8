/*
 * Lays out a text document as one line per paragraph, cutting each paragraph at its tabs into
 * cells that stand on a grid of stops `cell_` pixels apart, aligned as `type_` says.
 * documentChanged re-measures only the cells an edit touched when it can, otherwise whole
 * paragraphs, then restacks the lines below and recomputes the size; places and widths are held in
 * 64ths of a pixel. Measures are cached by text and color-free formats, shaped layouts by text for
 * painting and hit testing. A block's own engine lines are filled only when blockBoundingRect is
 * asked, and selections are painted from a separate whole-line layout.
 */
#include "windows/SensorGridLayout.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The text engine places text in 64ths of a pixel, rounding a stop's place and half a width.
int sixtyFourths(double pixels)
{
    // Rounds to the nearest 64th: 10.3 pixels give 659.
    return int(std::lround(pixels * 64));
}

// Wider than any line of the text.
constexpr double kLineWidth = 1'000'000;

// Where line `i` of `layout` ends its text: before the tab that ends the line.
int textEndOfLine(const QTextLayout& layout, int i, const QString& text)
{
    // A line ends where the next begins, or at the text's end, and a final tab is dropped from a
    // non-empty line. For "ab\tcd" with a first line over the first three characters, that line's
    // text ends at 2.
    const int to = i + 1 < layout.lineCount() ? layout.lineAt(i + 1).textStart() : int(text.size());
    return to > layout.lineAt(i).textStart() && text.at(to - 1) == QLatin1Char('\t') ? to - 1 : to;
}

// The advance of line `i`'s text, without its tab.
double textWidthOfLine(const QTextLayout& layout, int i, const QString& text)
{
    const QTextLine line = layout.lineAt(i);
    return line.cursorToX(textEndOfLine(layout, i, text)) - line.cursorToX(line.textStart());
}

} // namespace

SensorGridLayout::SensorGridLayout(QTextDocument* document, double cell, QTextOption::TabType type)
    : QAbstractTextDocumentLayout(document)
    , cell_(cell)
    , type_(type)
{
}

// The formats of the text from `from` to `to` of `block`, from the block's start.
QList<QTextLayout::FormatRange> SensorGridLayout::formatsOf(const QTextBlock& block, int from, int to, QList<int>* indexes) const
{
    auto* self = const_cast<SensorGridLayout*>(this); // the document's formats, read only
    QList<QTextLayout::FormatRange> formats;
    const int base = block.position();
    // Past 64 characters the block's fragments are walked and each is clipped to the range; the
    // returned starts count from the block's start, not from `from`.
    if (to - from > 64) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position() - base);
            const int end = std::min(to, fragment.position() - base + fragment.length());
            if (start < end) {
                formats.append({start, end - start, fragment.charFormat()});
                if (indexes)
                    indexes->append(fragment.charFormatIndex());
            }
        }
        return formats;
    }
    // A few characters: found one by one rather than by walking the line's thousands of pieces.
    int runFormat = -1;
    // Character by character, a character whose format index matches the one before lengthens the
    // last range: from 3 to 6 with indexes 5, 5, 7 gives {3, 2} and {5, 1}.
    for (int at = from; at < to; ++at) {
        const int index = self->formatIndex(base + at);
        if (index == runFormat && !formats.isEmpty()) {
            ++formats.last().length;
            continue;
        }
        runFormat = index;
        formats.append({at, 1, self->format(base + at)});
        if (indexes)
            indexes->append(index);
    }
    return formats;
}

std::vector<SensorGridLayout::Cell> SensorGridLayout::makeCells(const QTextBlock& block, const QString& text, int from, int to)
{
    std::vector<Cell> cells;
    // An empty paragraph is an empty line as high as its format's font.
    if (from == to && block.length() > 1)
        return cells;
    QList<int> indexes;
    const QList<QTextLayout::FormatRange> formats = formatsOf(block, from, to, &indexes);
    qsizetype range = 0;
    for (int start = from;;) {
        // `text` holds only the characters from `from` on, so searches use offsets from `from`
        // while cells keep offsets from the block's start.
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), start - from);
        Cell cell;
        cell.start = start;
        cell.endsInTab = tab >= 0 && from + tab < to;
        // Each cell runs up to and including its tab. For "ab\tcd" from 0, the first cell starts
        // at 0 with length 3 and the second at 3 with length 2; a final tab adds no empty cell
        // after it.
        cell.length = (cell.endsInTab ? from + int(tab) + 1 : to) - start;
        QList<QTextLayout::FormatRange> own;
        QList<int> ownIndexes;
        // Ranges are in order, so this index only advances and the walk over all cells stays
        // linear; ranges ending before this cell are passed over.
        while (range < formats.size() && formats.at(range).start + formats.at(range).length <= start)
            ++range;
        for (qsizetype r = range; r < formats.size() && formats.at(r).start < start + cell.length; ++r) {
            const QTextLayout::FormatRange& format = formats.at(r);
            const int begin = std::max(format.start, start);
            const int end = std::min(format.start + format.length, start + cell.length);
            // Each range is clipped to the cell and its start made relative to the cell, as the
            // cell's own layout expects.
            own.append({begin - start, end - begin, format.format});
            ownIndexes.append(indexes.at(r));
        }
        layOutCell(cell, block, text.mid(start - from, cell.length), own, ownIndexes);
        cells.push_back(std::move(cell));
        start += cells.back().length;
        if (start >= to)
            break;
    }
    return cells;
}

std::unique_ptr<QTextLayout> SensorGridLayout::newCellLayout(const QTextBlock& block, const QString& piece,
                                                             const QList<QTextLayout::FormatRange>& formats, bool keepGlyphs) const
{
    // As the document's own layout takes fonts: each character's format alone, an empty line the block's.
    auto layout = std::make_unique<QTextLayout>(piece, piece.isEmpty() ? block.charFormat().font() : QFont());
    layout->setFormats(formats);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setTabs({});
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(cell_);
    layout->setTextOption(option);
    layout->setCacheEnabled(keepGlyphs);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(cell_);
    layout->endLayout();
    return layout;
}

void SensorGridLayout::layOutCell(Cell& cell, const QTextBlock& block, const QString& piece, const QList<QTextLayout::FormatRange>& formats,
                                  const QList<int>& indexes)
{
    // textEnd is the cell's length without its tab; the tab's brush is the background of the range
    // covering that tab character, or no brush.
    const int textEnd = cell.endsInTab ? cell.length - 1 : cell.length;
    cell.tabBrush = QBrush();
    for (const QTextLayout::FormatRange& range : formats)
        if (cell.endsInTab && range.start <= textEnd && textEnd < range.start + range.length)
            cell.tabBrush = range.format.background();
    ++cellsLaidOut_;
    const auto take = [&cell](const Measures& measures) {
        cell.width = measures.width;
        cell.ascent = measures.ascent;
        cell.descent = measures.descent;
        cell.leading = measures.leading;
        cell.height = measures.height;
    };
    // Measures are kept in two generations: a hit in the current map is used as it is, a hit in
    // the older one is also copied into the current one.
    QString key = measuresKey(piece, formats, indexes);
    if (!key.isNull()) {
        auto kept = measures_.constFind(key);
        if (kept != measures_.cend()) {
            take(kept.value());
            return;
        }
        kept = olderMeasures_.constFind(key);
        if (kept != olderMeasures_.cend()) {
            const Measures measures = kept.value();
            take(measures);
            // When the current map holds kKeptMeasures entries it becomes the older one and the
            // previous older one is dropped, so keys not used for two turns age out.
            if (measures_.size() >= kKeptMeasures)
                olderMeasures_ = std::exchange(measures_, {});
            measures_.insert(std::move(key), measures);
            return;
        }
    }
    // Only its measures are kept for long: thousands of cells' shaped text would take megabytes, and a paint
    // draws the few cells it shows.
    // Its glyphs stay while it is measured below, which would shape them again.
    const std::shared_ptr<QTextLayout> layout = newCellLayout(block, piece, formats, true);
    keepShaped(piece, formats, layout);
    const QTextLine line = layout->lineAt(0);
    Measures measures;
    // The text's advance up to its tab, blanks included, as a stop measures it.
    measures.width = textEnd > 0 ? sixtyFourths(line.cursorToX(textEnd) - line.cursorToX(0)) : 0;
    measures.ascent = line.ascent();
    measures.descent = line.descent();
    measures.leading = line.leading();
    measures.height = line.height();
    take(measures);
    ++cellsShaped_;
    if (key.isNull())
        return;
    if (measures_.size() >= kKeptMeasures)
        olderMeasures_ = std::exchange(measures_, {});
    measures_.insert(std::move(key), measures);
}

QString SensorGridLayout::measuresKey(const QString& piece, const QList<QTextLayout::FormatRange>& formats, const QList<int>& indexes)
{
    // An empty line takes the block's font; a key's numbers are one character each.
    if (piece.isEmpty() || piece.size() > 0xffff || formats.size() != indexes.size() || formats.size() > 0xffff)
        return {};
    // Each run of one shape: its end and its shape, then the text.
    QString key;
    // Key layout: one character for the run count, an end and a shape character per run, then the
    // text. For "ab\t" with ranges {0, 2} and {2, 1} whose formats differ only in color, both
    // share shape s and merge into run count 1, end 3, shape s, then "ab\t".
    key.reserve(1 + 2 * formats.size() + piece.size());
    key.append(QChar(0));
    qsizetype runs = 0;
    for (qsizetype r = 0; r < formats.size(); ++r) {
        const QTextLayout::FormatRange& range = formats.at(r);
        const int shape = shapeOf(indexes.at(r), range.format);
        // Any shape or end that does not fit one 16-bit character leaves the piece without a key.
        if (shape < 0 || range.start < 0 || range.start + range.length > 0xffff)
            return {};
        const QChar end{char16_t(range.start + range.length)};
        const QChar kind{char16_t(shape)};
        // A run of the same shape as the last only moves the last run's end forward.
        if (runs > 0 && key.back() == kind) {
            key[key.size() - 2] = end;
            continue;
        }
        key.append(end);
        key.append(kind);
        ++runs;
    }
    key[0] = QChar(char16_t(runs));
    key.append(piece);
    return key;
}

// Maps a document format index to a shape number: the format with its colors removed, since colors
// do not change measures. The entry for an index is checked against the full format before it is
// trusted.
int SensorGridLayout::shapeOf(int index, const QTextCharFormat& format)
{
    if (index < 0)
        return -1;
    if (index >= shapeOfFormat_.size())
        shapeOfFormat_.resize(index + 1);
    FormatShape& known = shapeOfFormat_[index];
    // The format collection's own: the same data while it stays at its index.
    if (known.shape >= 0 && known.format == format)
        return known.shape;
    QTextCharFormat shape = format;
    shape.clearForeground();
    shape.clearBackground();
    qsizetype found = shapes_.indexOf(shape);
    if (found < 0) {
        if (shapes_.size() >= 0xffff)
            return -1;
        shapes_.append(shape);
        found = shapes_.size() - 1;
    }
    known = {format, int(found)};
    return known.shape;
}

// Shape numbers restart from zero after this, and kept keys embed them, so every map is emptied
// together.
void SensorGridLayout::forgetMeasures()
{
    shaped_.clear();
    measures_.clear();
    olderMeasures_.clear();
    shapeOfFormat_.clear();
    shapes_.clear();
}

void SensorGridLayout::keepShaped(const QString& piece, const QList<QTextLayout::FormatRange>& formats,
                                  const std::shared_ptr<QTextLayout>& layout) const
{
    // An empty line takes its block's font, which the text does not tell.
    if (piece.isEmpty())
        return;
    // Shaped layouts are kept by text alone, one per piece; a new piece arriving when kKeptShapes
    // are held empties the whole map rather than one entry.
    if (shaped_.size() >= kKeptShapes && !shaped_.contains(piece))
        shaped_.clear();
    shaped_.insert(piece, {formats, layout});
}

std::shared_ptr<QTextLayout> SensorGridLayout::shownCell(const QTextBlock& block, const QString& text, const Line& line,
                                                         const Cell& cell) const
{
    // Formats are compared too, since the map's key is only the text and another cell may hold the
    // same text in other formats.
    QList<QTextLayout::FormatRange> formats = formatsOf(block, cell.start, cell.start + cell.length);
    for (QTextLayout::FormatRange& range : formats)
        range.start -= cell.start;
    const QString piece = text.mid(cell.start, cell.length);
    std::shared_ptr<QTextLayout> layout;
    if (const auto kept = shaped_.constFind(piece); kept != shaped_.cend() && kept->formats == formats) {
        layout = kept->layout;
    } else {
        layout = newCellLayout(block, piece, formats, true);
        keepShaped(piece, formats, layout);
    }
    // The shared layout's line is placed for this cell on every call: x at the cell's place, y so
    // its baseline meets the line's. A caller must use it before asking for another cell with the
    // same text.
    layout->lineAt(0).setPosition(QPointF(cell.x / 64.0, line.ascent - cell.ascent));
    return layout;
}

int SensorGridLayout::cellX(std::size_t index, int width) const
{
    // Clamped so a right or centered cell wider than its slot starts no further left than the
    // line's start.
    return std::max(0, unclampedCellX(index, width));
}

int SensorGridLayout::unclampedCellX(std::size_t index, int width) const
{
    // With right or center tabs cell 0 stands at the line's start and cell i belongs to stop
    // column i - 1; with left tabs cell i starts at column i. For cell_ 100 and right tabs, cell 2
    // of width 2560 ends at stop 200: x is 12800 - 2560 = 10240.
    const bool leadingTabs = type_ != QTextOption::LeftTab;
    const int column = int(index) - (leadingTabs ? 1 : 0);
    int x = 0;
    if (column >= 0 && (leadingTabs || column > 0)) {
        switch (type_) {
        case QTextOption::RightTab: x = sixtyFourths(double(column + 1) * cell_) - width; break;
        case QTextOption::CenterTab: x = sixtyFourths(double(column) * cell_ + cell_ / 2) - width / 2 - 1; break;
        default: x = sixtyFourths(double(column) * cell_); break;
        }
    }
    return x;
}

void SensorGridLayout::placeCell(Line& line, std::size_t index)
{
    Cell& cell = line.cells[index];
    cell.x = cellX(index, cell.width);
    cell.right = std::max(0, unclampedCellX(index, cell.width) + cell.width);
}

bool SensorGridLayout::placeCells(Line& line)
{
    qreal ascent = 0, descent = 0, leading = 0;
    int right = 0;
    // Line metrics are the largest of any cell's, so every cell's baseline can sit at the line's
    // ascent.
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
        const Cell& cell = line.cells[i];
        ascent = std::max(ascent, cell.ascent);
        descent = std::max(descent, cell.descent);
        leading = std::max(leading, cell.leading);
        right = std::max(right, std::max(0, unclampedCellX(i, cell.width) + cell.width));
    }
    line.ascent = ascent;
    line.descent = descent;
    line.leading = leading;
    line.right = right;
    for (std::size_t i = 0; i < line.cells.size(); ++i)
        placeCell(line, i);
    // One line holding all cells would be as high; the engine rounds a line's height up.
    const double height = std::ceil(ascent + descent + std::max<qreal>(0, leading));
    const bool moved = height != line.rect.height();
    line.rect = QRectF(document()->documentMargin(), line.rect.top(), right / 64.0, height);
    return moved;
}

void SensorGridLayout::rebuild(const QTextBlock& block)
{
    Line& line = lines_[std::size_t(block.blockNumber())];
    const QString text = block.text();
    line.cells = makeCells(block, text, 0, int(text.size()));
    placeCells(line);
    // Lines left from an earlier text would keep the view from asking for new ones.
    if (block.layout()->lineCount() > 0)
        block.layout()->clearLayout();
    line.engineLaidOut = false;
}

void SensorGridLayout::forgetEngineLines(const QTextBlock& block, const Line& line)
{
    if (line.engineLaidOut)
        block.layout()->clearLayout();
    line.engineLaidOut = false;
}

// The text from `rel` on in `block`, where `removed` characters gave way to `added` ones.
bool SensorGridLayout::edit(const QTextBlock& block, int rel, int removed, int added)
{
    Line& line = lines_[std::size_t(block.blockNumber())];
    auto& cells = line.cells;
    if (cells.empty())
        return false;
    // Finds the last cell starting at or before a position, or the first cell when none does.
    const auto cellAt = [&cells](int position) {
        const auto after = std::upper_bound(cells.begin(), cells.end(), position, [](int at, const Cell& cell) { return at < cell.start; });
        return std::size_t(std::max<std::ptrdiff_t>(0, (after - cells.begin()) - 1));
    };
    const std::size_t first = cellAt(rel);
    // `to` is where the last touched cell ends in the new text. Inserting "x" at 4 in "ab\tcd"
    // touches the cell at 3 of length 2, so `from` is 3 and `to` is 6.
    const std::size_t last = removed > 0 ? cellAt(rel + removed - 1) : first;
    const int delta = added - removed;
    const int from = cells[first].start;
    const int to = cells[last].start + cells[last].length + delta;
    const int length = block.length() - 1;
    // A range beyond the paragraph means the kept cells no longer match its text; false makes the
    // caller rebuild.
    if (to < from || to > length)
        return false;
    // Only the edited cells' text, not the whole line's.
    QString text;
    // Up to 256 characters are read one by one from the document; a longer span is cut from one
    // copy of the block's text.
    if (to - from > 256) {
        text = block.text().mid(from, to - from);
    } else {
        text.resize(to - from);
        for (int at = from; at < to; ++at)
            text[at - from] = document()->characterAt(block.position() + at);
    }
    std::vector<Cell> fresh = makeCells(block, text, from, to);
    // A tab taken away joins the last of these to the cell behind it.
    if (!fresh.empty() && !fresh.back().endsInTab && last + 1 < cells.size())
        return false;
    const std::size_t count = fresh.size();
    // Metrics count as kept only if the cell count is unchanged and each new cell has the old
    // one's ascent, descent and leading, so the line's height cannot change.
    const bool same = count == last - first + 1;
    bool metricsKept = same;
    for (std::size_t k = 0; metricsKept && k < count; ++k) {
        const Cell& before = cells[first + k];
        const Cell& after = fresh[k];
        metricsKept = before.ascent == after.ascent && before.descent == after.descent && before.leading == after.leading;
    }
    int oldRight = 0;
    for (std::size_t k = first; k <= last; ++k)
        oldRight = std::max(oldRight, cells[k].right);
    if (same) {
        // In their places: moving the thousands of cells behind them took longer than laying these out.
        std::move(fresh.begin(), fresh.end(), cells.begin() + std::ptrdiff_t(first));
    } else {
        cells.erase(cells.begin() + std::ptrdiff_t(first), cells.begin() + std::ptrdiff_t(last) + 1);
        cells.insert(cells.begin() + std::ptrdiff_t(first), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    for (std::size_t k = first + count; delta != 0 && k < cells.size(); ++k)
        cells[k].start += delta;
    forgetEngineLines(block, line);
    // A changed cell count shifts the index, and so the place, of every cell behind; changed
    // metrics can alter the line's height. Either way the whole line is placed again.
    if (!metricsKept) {
        placeCells(line);
        return true;
    }
    // The same number of cells of the same heights: only the new ones are placed; the line is as wide as its
    // rightmost text.
    int newRight = 0;
    // A cell's place depends only on its index and its own width, so the cells behind stay where
    // they were.
    for (std::size_t k = first; k < first + count; ++k) {
        placeCell(line, k);
        newRight = std::max(newRight, cells[k].right);
    }
    // The line widens if a new cell reaches past its right; if a replaced cell had set the right,
    // all cells are scanned again; otherwise the width stands.
    if (newRight >= line.right) {
        line.right = newRight;
    } else if (oldRight >= line.right) {
        line.right = 0;
        for (const Cell& cell : cells)
            line.right = std::max(line.right, cell.right);
    }
    line.rect.setWidth(line.right / 64.0);
    return true;
}

void SensorGridLayout::stackFrom(int number)
{
    // Each line from `number` on starts where the one above ends, the first at the document
    // margin; engine lines already laid out move with it.
    double top = number > 0 ? lines_[std::size_t(number) - 1].rect.bottom() : document()->documentMargin();
    QTextBlock block = document()->findBlockByNumber(number);
    for (std::size_t i = std::size_t(number); i < lines_.size(); ++i, block = block.next()) {
        Line& line = lines_[i];
        line.rect.moveTop(top);
        if (line.engineLaidOut && block.isValid())
            block.layout()->setPosition(QPointF(document()->documentMargin(), top));
        top = line.rect.bottom();
    }
}

void SensorGridLayout::layOutEngineLines(const QTextBlock& block) const
{
    Line& kept = const_cast<Line&>(lines_[std::size_t(block.blockNumber())]);
    kept.engineLaidOut = true;
    QTextLayout* layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setTabs({});
    // Lines a cell wide, and a tab reaching to the cell's end: every cell's text, with its tab, is a line, and
    // the text after a tab starts the next; each line stands where its cell does.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(cell_);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(cell_);
    }
    layout->endLayout();
    qreal ascent = 0;
    for (int i = 0; i < layout->lineCount(); ++i)
        ascent = std::max(ascent, layout->lineAt(i).ascent());
    const QString text = block.text();
    int tabsBefore = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const int from = line.textStart();
        const int textEnd = textEndOfLine(*layout, i, text);
        // A line ends in a tab when its text stops short of the next line's start.
        const bool endsInTab = textEnd < (i + 1 < layout->lineCount() ? layout->lineAt(i + 1).textStart() : int(text.size()));
        const int width = textEnd > from ? sixtyFourths(textWidthOfLine(*layout, i, text)) : 0;
        line.setPosition(QPointF(cellX(std::size_t(tabsBefore), width) / 64.0, ascent - line.ascent()));
        // Only a line ending in a tab moves on to the next cell's place; a cell's text wrapped
        // over several lines keeps the same index.
        tabsBefore += endsInTab ? 1 : 0;
    }
    // The layout stands at the kept line's top left, so cursor and selection places match the
    // drawn cells.
    layout->setPosition(kept.rect.topLeft());
}

void SensorGridLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const QSizeF before = size_;
    const int count = document()->blockCount();
    engineLayouts_.clear();
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(from + charsAdded);
    const auto keptLength = [this](const QTextBlock& block) {
        const auto& cells = lines_[std::size_t(block.blockNumber())].cells;
        return cells.empty() ? -1 : cells.back().start + cells.back().length;
    };
    // The whole text anew (cleared, another default font or option): formats may have other indexes.
    if (from == 0 && charsAdded + 1 >= document()->characterCount())
        forgetMeasures();
    // The edit path needs an unchanged block count, a change within one block, and kept cells
    // whose length equals the block's length before the change: typing "x" into "ab\tcd" gives 7 -
    // 1 - 1 + 0 = 5, the kept length.
    if (int(lines_.size()) == count && first.isValid() && first == last &&
        first.length() - 1 - charsAdded + charsRemoved == keptLength(first)) {
        // A change within one paragraph lays out its cells alone; those below move only if its height changed.
        if (!edit(first, from - first.position(), charsRemoved, charsAdded))
            rebuild(first);
        stackFrom(first.blockNumber());
    } else if (int(lines_.size()) == count && first.isValid()) {
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            rebuild(block);
            if (block == last)
                break;
        }
        stackFrom(first.blockNumber());
    } else {
        // Paragraphs added or removed: all of it anew.
        lines_.clear();
        lines_.resize(std::size_t(count));
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            rebuild(block);
        stackFrom(0);
    }
    double width = 0, bottom = 0;
    for (const Line& line : lines_) {
        width = std::max(width, line.rect.right());
        bottom = std::max(bottom, line.rect.bottom());
    }
    const double margin = document()->documentMargin();
    size_ = QSizeF(width + margin, bottom + margin);
    emit update();
    if (documentSize() != before)
        emit documentSizeChanged(documentSize());
}

QSizeF SensorGridLayout::documentSize() const
{
    const double page = document()->pageSize().width();
    return QSizeF(std::max(page > 0 ? page : 0.0, size_.width()), size_.height());
}

QRectF SensorGridLayout::frameBoundingRect(QTextFrame* frame) const
{
    return frame == document()->rootFrame() ? QRectF(QPointF(0, 0), documentSize()) : QRectF();
}

QRectF SensorGridLayout::lineRect(const QTextBlock& block) const
{
    const std::size_t number = std::size_t(block.blockNumber());
    return number < lines_.size() ? lines_[number].rect : QRectF();
}

QRectF SensorGridLayout::blockBoundingRect(const QTextBlock& block) const
{
    const std::size_t number = std::size_t(block.blockNumber());
    if (number >= lines_.size())
        return {};
    // Asked by the view for a cursor's or a selection's place, which it reads from the block's own lines.
    if (!lines_[number].engineLaidOut)
        layOutEngineLines(block);
    return lines_[number].rect;
}

void SensorGridLayout::draw(QPainter* painter, const PaintContext& context)
{
    const QRectF clip = context.clip;
    painter->setPen(context.palette.color(QPalette::Text));
    std::size_t number = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && number < lines_.size(); block = block.next(), ++number) {
        const Line& line = lines_[number];
        const QRectF rect = line.rect;
        if (clip.isValid() && (rect.bottom() < clip.top() || rect.top() > clip.bottom()))
            continue;
        QList<QTextLayout::FormatRange> selected;
        const int blockStart = block.position();
        const int blockEnd = blockStart + block.length() - 1; // without the paragraph's end
        for (const Selection& selection : context.selections) {
            const int start = selection.cursor.selectionStart();
            const int end = selection.cursor.selectionEnd();
            // Each selection is cut to this paragraph's text, without its end, and made relative
            // to the paragraph's start.
            if (start >= end || end <= blockStart || start >= blockEnd)
                continue;
            QTextLayout::FormatRange range;
            range.start = std::max(start, blockStart) - blockStart;
            range.length = std::min(end, blockEnd) - blockStart - range.start;
            range.format = selection.format;
            selected.append(range);
        }
        if (!selected.isEmpty()) {
            // A paragraph touched by a selection is drawn from one whole-line engine layout using
            // the block's own tab positions, not from its cells.
            engineLayout(block).draw(painter, QPointF(), selected, clip);
            continue;
        }
        const QPointF at = rect.topLeft();
        // A tab reaches from the text before it to the text after it, or to its stop.
        for (std::size_t i = 0; i < line.cells.size(); ++i) {
            const Cell& cell = line.cells[i];
            if (cell.tabBrush.style() == Qt::NoBrush)
                continue;
            // The tab's background spans from the end of its text to the next cell's start, or,
            // after the last cell with left tabs, to the next multiple of cell_: text ending at
            // 130 pixels with cell_ 80 fills to 160.
            const double from = (cell.x + cell.width) / 64.0;
            double to = from;
            if (i + 1 < line.cells.size())
                to = line.cells[i + 1].x / 64.0;
            else if (type_ == QTextOption::LeftTab)
                to = std::ceil(from / cell_) * cell_;
            if (to > from)
                painter->fillRect(QRectF(from, line.ascent - cell.ascent, to - from, cell.height).translated(at), cell.tabBrush);
        }
        // Only the cells the clip reaches: a paint for a few changed cells draws those.
        QString text;
        for (const Cell& cell : line.cells) {
            const double left = at.x() + cell.x / 64.0;
            const double slack = cell.height;
            if (clip.isValid() && (left + cell.width / 64.0 + slack < clip.left() || left - slack > clip.right()))
                continue;
            if (text.isNull())
                text = block.text();
            shownCell(block, text, line, cell)->lineAt(0).draw(painter, at);
        }
    }
}

const QTextLayout& SensorGridLayout::engineLayout(const QTextBlock& block) const
{
    // Kept by block number until the next change; the line is laid out wide enough never to wrap.
    auto& kept = engineLayouts_[block.blockNumber()];
    if (!kept) {
        kept = std::make_shared<QTextLayout>(block.text(), document()->defaultFont());
        kept->setFormats(block.textFormats());
        QTextOption option = document()->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        option.setTabs(block.blockFormat().tabPositions());
        kept->setTextOption(option);
        kept->beginLayout();
        QTextLine line = kept->createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(kLineWidth);
        kept->endLayout();
        kept->setPosition(lineRect(block).topLeft());
    }
    return *kept;
}

int SensorGridLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    QTextBlock hit;
    std::size_t number = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && number < lines_.size(); block = block.next(), ++number) {
        const QRectF rect = lines_[number].rect;
        // The first line whose bottom lies below the point is hit, or the last line for points
        // below all; ExactHit refuses points outside that line's height.
        if (point.y() < rect.bottom() || !block.next().isValid()) {
            if (accuracy == Qt::ExactHit && (point.y() < rect.top() || point.y() >= rect.bottom()))
                return -1;
            hit = block;
            break;
        }
    }
    if (!hit.isValid())
        return -1;
    const Line& line = lines_[number];
    const double x = point.x() - line.rect.left();
    const Cell* nearest = nullptr;
    double distance = 0;
    for (const Cell& cell : line.cells) {
        const double left = cell.x / 64.0;
        // The distance is zero inside a cell, otherwise the gap to its nearer edge.
        const double away = x < left ? left - x : std::max(0.0, x - left - cell.width / 64.0);
        if (!nearest || away < distance) {
            nearest = &cell;
            distance = away;
        }
    }
    // Without cells, a loose hit gives the paragraph's start; an ExactHit outside every cell gives
    // -1.
    if (!nearest || (accuracy == Qt::ExactHit && distance > 0))
        return accuracy == Qt::ExactHit ? -1 : hit.position();
    // The position is the block's, plus the cell's start, plus the offset that the cell's shaped
    // line finds for x.
    return hit.position() + nearest->start + shownCell(hit, hit.text(), line, *nearest)->lineAt(0).xToCursor(x);
}
