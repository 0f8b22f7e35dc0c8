/*
 * Keeps the process-wide save panel behind a mutex, making a headless one on first demand. The
 * headless panel cancels when it has no path; otherwise it confirms with its path.
 */
#include "platform/desktop/SavePanel.h"

#include "platform/foundation/Log.h"

#include <QFileInfo>

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<SavePanel> g_panel;

} // namespace

std::shared_ptr<SavePanel> SavePanel::shared()
{
    std::lock_guard lock(g_mutex);
    // This also applies after setShared(nullptr): the next call makes a new headless panel.
    if (!g_panel)
        g_panel = std::make_shared<HeadlessSavePanel>();
    return g_panel;
}

void SavePanel::setShared(std::shared_ptr<SavePanel> panel)
{
    std::lock_guard lock(g_mutex);
    g_panel = std::move(panel);
}

std::optional<SavePanelResult> HeadlessSavePanel::runModal(const SavePanelOptions& options)
{
    if (answer_.isEmpty()) {
        log("SavePanel", QStringLiteral("no one to choose; \"%1\" counts as cancelled").arg(options.title));
        return std::nullopt;
    }
    // The selected type stays unless an offered extension matches.
    SavePanelResult result{answer_, options.selectedFileType};
    const QString suffix = QFileInfo(answer_).suffix();
    // The comparison ignores case, so "a.TXT" matches "txt"; when several types match, the last
    // one wins.
    for (qsizetype i = 0; i < options.fileTypes.size(); ++i)
        if (options.fileTypes.at(i).extension.compare(suffix, Qt::CaseInsensitive) == 0)
            result.fileType = i;
    log("SavePanel", QStringLiteral("no one to choose; \"%1\" answered with %2").arg(options.title, answer_));
    return result;
}

} // namespace platform
