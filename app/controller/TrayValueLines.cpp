/*
 * Keeps the tray drop-down's value lines in step with the cache entries: show sets the whole menu
 * when nothing was shown yet or the count changed, and otherwise retitles only the lines that
 * refresh reports as changed.
 */
#include "app/controller/TrayValueLines.h"

#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "platform/desktop/StatusItem.h"

bool TrayValueLines::refresh(Line& line, const OutputCacheEntry& entry)
{
    const QString& name = entry.connectedGauge()->customName();
    const QString& value = entry.stringRepresentation();
    // A line fresh from resize has null text, so it counts as changed even when name and value are
    // both empty.
    if (!line.text.isNull() && name == line.name && value == line.value)
        return false;
    line.text = name + QStringLiteral(": ") + value;
    line.name = name;
    line.value = value;
    return true;
}

void TrayValueLines::show(platform::StatusItem& item, const QList<std::shared_ptr<OutputCacheEntry>>& entries)
{
    if (!shown_ || lines_.size() != entries.size()) {
        lines_.resize(entries.size());
        QStringList titles;
        titles.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The result is not needed here, since every title is set anyway.
            refresh(lines_[i], *entries.at(i));
            titles.append(lines_.at(i).text);
        }
        item.setMenuItems(titles);
        shown_ = true;
        return;
    }
    // Same count: an open menu keeps its items, only their titles change.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (refresh(lines_[i], *entries.at(i)))
            item.setMenuItemTitle(i, lines_.at(i).text);
}
