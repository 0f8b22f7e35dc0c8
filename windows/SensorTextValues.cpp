#include "windows/SensorTextValues.h"

#include <QScopedValueRollback>

SensorTextValues::SensorTextValues(QWidget* view, Text text)
    : text_(std::move(text))
{
    if (view)
        assistive_ = std::make_unique<AssistiveReaders::Watch>([this] { bringUpToDate(); });
}

SensorTextValues::~SensorTextValues() = default;

bool SensorTextValues::readWhole() const
{
    return AssistiveReaders::reading() || (text_.selected && text_.selected());
}

void SensorTextValues::builtFromSigned()
{
    shown_ = signed_;
    waiting_.fill(false);
    waitingCount_ = 0;
}

void SensorTextValues::tickChanged(const QList<qsizetype>& changed)
{
    const qsizetype n = signed_.size();
    waiting_.resize(n);
    QList<qsizetype> now;
    if (readWhole()) {
        // With every value that waited from before the reader came.
        now = changed;
        for (qsizetype i = 0; waitingCount_ > 0 && i < n; ++i)
            if (waiting_.at(i) && !changed.contains(i) && i < shown_.size() && signed_.at(i) != shown_.at(i))
                now.append(i);
        waiting_.fill(false);
        waitingCount_ = 0;
    } else {
        // Most of a tick's changes lie out of the view, and laying them out was most of a tick.
        for (const qsizetype i : changed) {
            if (text_.inView(i)) {
                now.append(i);
            } else {
                waitingCount_ += waiting_.at(i) ? 0 : 1;
                waiting_[i] = true;
            }
        }
    }
    put(std::move(now));
}

void SensorTextValues::bringUpToDate()
{
    if (waitingCount_ == 0 || putting_)
        return;
    QList<qsizetype> values;
    for (qsizetype i = 0; i < waiting_.size(); ++i)
        if (waiting_.at(i) && i < signed_.size() && i < shown_.size() && signed_.at(i) != shown_.at(i))
            values.append(i);
    waiting_.fill(false);
    waitingCount_ = 0;
    if (!values.isEmpty() && shown_.size() == signed_.size() && text_.editable())
        put(std::move(values));
}

void SensorTextValues::put(QList<qsizetype> values)
{
    if (values.isEmpty())
        return;
    // The edits move the view's selection, whose readers would ask for the values being put in.
    const QScopedValueRollback busy(putting_, true);
    text_.put(std::move(values));
}
