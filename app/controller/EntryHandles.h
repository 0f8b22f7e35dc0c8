#pragma once
// EntryHandles: the output cache's entries of one list of identifiers, in the list's order (null where the
// cache has none). Looking up every identifier on every tick cost more than reading the entries: they are
// looked up again only when the list or the cache was changed since, which a copy of each tells. Main thread.

#include "app/model/ControllerLookups.h"

#include <QStringList>

class EntryHandles {
public:
    const QList<std::shared_ptr<OutputCacheEntry>>& of(const QStringList& names, const ControllerLookups::OutputCache& cache)
    {
        if (names_.isSharedWith(names) && cache_.isSharedWith(cache) && entries_.size() == names.size())
            return entries_;
        names_ = names;
        cache_ = cache;
        entries_.clear();
        entries_.reserve(names.size());
        for (const QString& name : names)
            entries_.append(cache.value(name));
        return entries_;
    }

private:
    QStringList names_;
    ControllerLookups::OutputCache cache_;
    QList<std::shared_ptr<OutputCacheEntry>> entries_;
};
