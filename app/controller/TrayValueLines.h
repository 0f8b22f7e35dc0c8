#pragma once
// TrayValueLines: the value lines of the tray's drop-down ("name: value") as last handed to the item. Most
// values read each tick as they did before, so a line is formed and set again only when its gauge's name or
// its value reads differently. Main thread only.

#include <QList>
#include <QString>

#include <memory>

class OutputCacheEntry;
namespace platform {
class StatusItem;
}

class TrayValueLines {
public:
    // A new item: its drop-down is set whole at the next show.
    void forget()
    {
        lines_.clear();
        shown_ = false;
    }
    // The drop-down lists `entries` (each with a value and a gauge), in order: another count sets it whole,
    // the same count changes in place only the lines that read differently.
    void show(platform::StatusItem& item, const QList<std::shared_ptr<OutputCacheEntry>>& entries);

private:
    struct Line {
        QString name;
        QString value;
        QString text;
    };
    // Whether `line` reads differently for `entry`; it is brought up to date either way.
    static bool refresh(Line& line, const OutputCacheEntry& entry);

    QList<Line> lines_;
    bool shown_ = false;
};
