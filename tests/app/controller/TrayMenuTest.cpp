// The tray's menu where the program knows its screen's size only: laid out on the offscreen platform's screen.

#include "platform/desktop/widgets/QtStatusItem.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

using platform::QtStatusItem;

namespace {

// The tray's menu as the program fills it: a line per value, then its own commands, one of them a submenu.
std::unique_ptr<QMenu> trayMenu(int values, bool keptClear)
{
    auto menu = std::make_unique<QMenu>();
    if (keptClear)
        QtStatusItem::keepClearOfPanels(menu.get());
    for (int i = 0; i < values; ++i)
        menu->addAction(QStringLiteral("SMC BATTERY CHARGER PROXIMITY %1: 46°C").arg(i, 3, 10, QLatin1Char('0')));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Sensor Window"));
    menu->addMenu(QStringLiteral("Application Icon"))->addAction(QStringLiteral("Plain"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Preferences…"));
    menu->addAction(QStringLiteral("Quit Kelvaro"));
    return menu;
}

} // namespace

TEST(TrayMenu, KeepsAPanelsWorthOfTheScreenClearAtEitherEdgeWithEveryItemInIt)
{
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
    const int limit = screen - 2 * QtStatusItem::menuPanelAllowance;
    // The fewest values whose menu, in one column, reaches into the margins.
    int reaching = 1;
    while (trayMenu(reaching, false)->sizeHint().height() <= limit)
        ++reaching;
    ASSERT_EQ(trayMenu(reaching, false)->sizeHint().width(), trayMenu(1, false)->sizeHint().width());
    const struct Case {
        const char* what;
        int values;
    } cases[] = {
        {"a few values", 3},
        {"one fewer than reach the margins", reaching - 1},
        {"a column reaching into the margins", reaching},
        {"several columns' worth", 4 * reaching},
    };
    for (const Case& c : cases) {
        const auto plain = trayMenu(c.values, false);
        const auto kept = trayMenu(c.values, true);
        const QSize size = kept->sizeHint();
        EXPECT_LE(size.height(), limit) << c.what;
        // Every item, the last commands too, lies within the menu's window.
        for (QAction* action : kept->actions()) {
            if (action->isSeparator())
                continue;
            EXPECT_TRUE(QRect(QPoint(), size).contains(kept->actionGeometry(action)))
                << c.what << ": " << qPrintable(action->text()) << " at " << kept->actionGeometry(action).y();
        }
        // A menu that fits is laid out as anywhere else.
        if (plain->sizeHint().height() <= limit) {
            EXPECT_EQ(size, plain->sizeHint()) << c.what;
        }
    }
}

namespace {

// The titles of the tray menu's value lines, those in its submenu too, in order.
// A level's values come before those of its page of more values, wherever that page's line stands.
QStringList valueLines(QMenu* menu)
{
    QStringList lines, more;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            more += valueLines(action->menu());
        else if (action->text().contains(QLatin1Char(':')))
            lines.append(action->text());
    }
    return lines + more;
}

QStringList valueTitles(int count)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles.append(QStringLiteral("VALUE %1: 40°C").arg(i));
    return titles;
}

// The menu a status item made, a top-level widget of its own.
QMenu* menuOfTheItem()
{
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMenu*>(widget); found && found->title() == QLatin1String("UNTITLED"))
            menu = found;
    return menu;
}

} // namespace

TEST(TrayMenu, ShowsTheTitlesLastSetWhenItOpensAndWhileItIsOpen)
{
    for (const int count : {2, 40}) {
        QtStatusItem item;
        QStringList titles = valueTitles(count);
        item.setMenuItems(titles);
        QMenu* menu = menuOfTheItem();
        ASSERT_NE(menu, nullptr);

        // Set while closed, the first and the last twice.
        for (const int degrees : {41, 42})
            for (const int i : {0, count - 1}) {
                titles[i] = QStringLiteral("VALUE %1: %2°C").arg(i).arg(degrees);
                item.setMenuItemTitle(i, titles[i]);
            }
        menu->popup(QPoint(10, 10));
        EXPECT_EQ(valueLines(menu), titles) << count << " values, as the menu opens";
        titles[1] = QStringLiteral("VALUE 1: 43°C");
        item.setMenuItemTitle(1, titles[1]);
        EXPECT_EQ(valueLines(menu), titles) << count << " values, set while open";
        menu->hide();
    }
}

// A host draws every level of the menu in one column, unscrolled: each level lies within the screen as the
// host's lines measure, and the values run on from one level into the next.
TEST(TrayMenu, EveryLevelOfValuesFitsTheScreen)
{
    const int screen = QGuiApplication::primaryScreen()->geometry().height();
    const qsizetype lines = (screen - 2 * QtStatusItem::menuPanelAllowance) / QtStatusItem::hostMenuLineHeight();
    QAction preferences(QStringLiteral("Preferences…"));
    QAction quit(QStringLiteral("Quit"));
    for (const int count : {3, 40, 400}) {
        QtStatusItem item;
        item.setTrailingActions({&preferences, &quit});
        QStringList titles = valueTitles(count);
        item.setMenuItems(titles);
        QMenu* menu = menuOfTheItem();
        ASSERT_NE(menu, nullptr);
        int levels = 0;
        for (QMenu* level = menu; level; ++levels) {
            EXPECT_LE(level->actions().size(), lines) << count << " values, level " << levels;
            QMenu* next = nullptr;
            for (QAction* action : level->actions())
                next = action->menu() ? action->menu() : next;
            level = next;
        }
        EXPECT_EQ(valueLines(menu), titles) << count;
        EXPECT_EQ(levels > 1, count * QtStatusItem::hostMenuLineHeight() > screen) << count;
    }
}
