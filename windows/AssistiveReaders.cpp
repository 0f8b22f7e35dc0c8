/*
 * Keeps one lasting accessibility activation observer that, each time accessibility turns on,
 * posts a queued call to the callback of every live Watch; a Watch registers when constructed and
 * unregisters when destroyed.
 */
#include "windows/AssistiveReaders.h"

#include <QAccessible>
#include <QList>

class AssistiveReaders::Observer final : public QAccessible::ActivationObserver {
public:
    static Observer& instance()
    {
        // Never destroyed: the accessibility framework keeps the observer to the end.
        static auto* observer = new Observer;
        return *observer;
    }
    QList<Watch*> watches;

    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        for (Watch* watch : std::as_const(watches))
            QMetaObject::invokeMethod(&watch->later_, [watch] { watch->started_(); }, Qt::QueuedConnection);
    }

private:
    Observer() { QAccessible::installActivationObserver(this); }
};

bool AssistiveReaders::reading()
{
    return QAccessible::isActive();
}

AssistiveReaders::Watch::Watch(std::function<void()> started) : started_(std::move(started))
{
    Observer::instance().watches.append(this);
}

AssistiveReaders::Watch::~Watch()
{
    Observer::instance().watches.removeOne(this);
}
