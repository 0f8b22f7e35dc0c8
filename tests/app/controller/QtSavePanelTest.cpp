// The save panel of the programs with widgets: where it opens.

#include "platform/desktop/widgets/QtSavePanel.h"
#include "tests/support/ScopedEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// A panel with no folder of its own opens in the home folder, never in the folder the program was started
// from; the next one opens where the last was confirmed.
TEST(QtSavePanel, OpensInTheHomeFolderThenWhereTheLastWasConfirmed)
{
    QTemporaryDir home, started, chosen;
    kelvaro::test::ScopedEnvironment environment;
    environment.set("HOME", QFile::encodeName(home.path()));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    platform::QtSavePanel panel;
    platform::SavePanelOptions options;
    options.fileTypes = {{QStringLiteral("Text"), QStringLiteral("txt")}};
    // Each run: where the panel opened, then the answer. A panel still open 30 s after the run began fails the
    // test and is closed, never waited on.
    const auto run = [&](const std::function<void(QFileDialog&)>& answer) {
        QString opened;
        bool answered = false;
        const QDeadlineTimer deadline(30'000);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (deadline.hasExpired()) {
                ADD_FAILURE() << (answered ? "the panel stayed open after its answer" : "no panel opened");
                poll.stop();
                if (dialog)
                    dialog->done(QDialog::Rejected);
                return;
            }
            auto* panel = qobject_cast<QFileDialog*>(dialog);
            if (answered || !panel || !panel->isVisible())
                return;
            answered = true;
            opened = QDir(panel->directory()).canonicalPath();
            answer(*panel);
        });
        poll.start(10);
        const auto result = panel.runModal(options);
        return std::pair(opened, result);
    };
    const auto [first, cancelled] = run([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(first, QDir(home.path()).canonicalPath());
    EXPECT_FALSE(cancelled);
    // The name typed and confirmed with Return, as a user does. (selectFile leaves the name field alone while it
    // has the keyboard focus; the panel then confirms the folder, which opens it instead of closing.)
    const auto [second, saved] = run([&](QFileDialog& dialog) {
        dialog.setDirectory(chosen.path());
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->clear();
        QTest::keyClicks(name, QStringLiteral("readings.txt"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(QDir(QFileInfo(saved->path).absolutePath()).canonicalPath(), QDir(chosen.path()).canonicalPath());
    const auto [third, again] = run([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(third, QDir(chosen.path()).canonicalPath());
    // A folder of its own wins.
    options.directory = started.path();
    const auto [fourth, own] = run([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(fourth, QDir(started.path()).canonicalPath());
    QDir::setCurrent(before);
}
