// Symbol names that the timeline list, the digest view, the timeline page and
// the Today page draw: each must be registered and render, before and after the
// pages that name them exist.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/Design/IconRegistry.h"

using namespace ZurevEdaveMac;

TEST(DesignIcons, TimelineAndTodayPageSymbolsAreRegistered) {
    static int argc = 1;
    static char name[] = "AppTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    const char *names[] = {
        // timeline rows, now row and list
        "clock", "star.fill", "mappin.circle.fill", "chevron.down", "chevron.right",
        // digest view and digest rows
        "sparkles", "square.and.pencil", "circle.fill", "book.closed", "sun.horizon", "arrow.up.right", "app.dashed",
        // timeline page, toolbar and overview
        "list.bullet", "list.bullet.indent", "line.3.horizontal.decrease.circle", "text.magnifyingglass",
        "text.badge.plus", "calendar.day.timeline.left", "tray.and.arrow.down", "ellipsis.circle", "hourglass",
        "arrow.clockwise", "magnifyingglass", "xmark", "xmark.circle.fill", "questionmark.circle",
        "exclamationmark.triangle", "checkmark.circle", "chart.bar",
        // Today page
        "pencil", "target", "leaf.fill"};
    for (const char *symbol : names) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(IconRegistry::contains(iconNamed(symbol)));
        EXPECT_FALSE(IconRegistry::image(iconNamed(symbol), 16, Qt::black, 1).isNull());
    }
}
