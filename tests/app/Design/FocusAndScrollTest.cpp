// The focus registry shared by a page, its rows and the inspector, and the
// scroll page's anchored scrolling, at once or eased.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/Design/Appearance.h"
#include "app/Design/FocusRegistry.h"
#include "app/Design/SharedUI.h"
#include "support/EventLoop.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

// A focusable element that reports to the registry like a row does.
class Element : public QLineEdit {
public:
    Element(FocusRegistry &registry, QString id, QWidget *parent) : QLineEdit(parent), registry_(registry), id_(id) {
        registry.add(id, this);
    }

protected:
    void focusInEvent(QFocusEvent *event) override {
        registry_.elementFocused(id_);
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override {
        registry_.elementUnfocused(id_);
        QLineEdit::focusOutEvent(event);
    }

private:
    FocusRegistry &registry_;
    QString id_;
};

}  // namespace

TEST(FocusRegistry, WritesMoveFocusAndFocusWritesTheIdentifier) {
    ZurevEdaveTest::widgetApplication();
    FocusRegistry registry;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *a = new Element(registry, QStringLiteral("timeline:a"), &window);
    auto *b = new Element(registry, QStringLiteral("timeline:b"), &window);
    auto *inspector = new QLineEdit(&window);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(inspector);
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();

    int changes = 0;
    QObject::connect(&registry, &FocusRegistry::focusedIDChanged, [&] { ++changes; });
    registry.setFocusedID(QStringLiteral("timeline:b"));
    EXPECT_TRUE(b->hasFocus());
    EXPECT_EQ(registry.focusedID(), QStringLiteral("timeline:b"));

    a->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(registry.focusedID(), QStringLiteral("timeline:a"));
    inspector->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(registry.focusedID(), std::nullopt) << "focus left the rows";

    // Closing the inspector returns focus to the element it came from.
    EXPECT_TRUE(registry.restoreFocus(QStringLiteral("timeline:a")));
    EXPECT_TRUE(a->hasFocus());
    EXPECT_GE(changes, 4);

    // A newer element under the same identifier replaces the old; a destroyed one leaves.
    auto *again = new Element(registry, QStringLiteral("timeline:a"), &window);
    EXPECT_EQ(registry.widget(QStringLiteral("timeline:a")), again);
    delete a;
    EXPECT_EQ(registry.widget(QStringLiteral("timeline:a")), again) << "the old element's end leaves the new one";
    delete again;
    EXPECT_EQ(registry.widget(QStringLiteral("timeline:a")), nullptr);
    EXPECT_FALSE(registry.restoreFocus(QStringLiteral("timeline:a")));
    registry.setFocusedID(QStringLiteral("unknown"));
    EXPECT_EQ(registry.focusedID(), QStringLiteral("unknown"));
}

TEST(ScrollPage, ScrollsAChildToTheAnchorAtOnceOrEased) {
    ZurevEdaveTest::widgetApplication();
    TavikScrollPage page(600);
    std::vector<QWidget *> blocks;
    for (int i = 0; i < 30; ++i) {
        auto *block = new QWidget;
        block->setFixedHeight(50);
        page.addContent(block);
        blocks.push_back(block);
    }
    page.resize(600, 300);
    page.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QScrollBar *bar = page.scrollArea()->verticalScrollBar();
    const int viewport = page.scrollArea()->viewport()->height();
    auto top = [&](int i) { return blocks[i]->mapTo(page.contentWidget(), QPoint(0, 0)).y(); };

    struct Case {
        const char *name;
        int index;
        ScrollAnchor anchor;
        int expected;
    };
    const std::vector<Case> cases = {
        {"top", 10, ScrollAnchor::top, top(10)},
        {"centre", 12, ScrollAnchor::center, top(12) + (50 - 1) / 2 - viewport / 2},
        {"top of the first child stays in range", 0, ScrollAnchor::center, 0},
        {"the last child's centre is clamped to the end", 29, ScrollAnchor::center, bar->maximum()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.scrollTo(blocks[c.index], c.anchor, false);
        EXPECT_EQ(bar->value(), c.expected);
    }
    // Nearest: a child already in view does not move the page.
    page.scrollTo(blocks[10], ScrollAnchor::top, false);
    page.scrollTo(blocks[11], ScrollAnchor::nearest, false);
    EXPECT_EQ(bar->value(), top(10));

    page.scrollTo(blocks[25], ScrollAnchor::center, true);
    const int destination = page.motion()->destination();
    EXPECT_TRUE(page.motion()->isAnimating());
    EXPECT_NE(bar->value(), destination);
    EXPECT_TRUE(ZurevEdaveTest::spinUntil([&] { return bar->value() == destination; }));

    // Reduce Motion: no animation even when asked.
    AppearanceProvider::shared().setAccessibilityOverride(AccessibilitySettings{true, false, false, false});
    page.scrollTo(blocks[3], ScrollAnchor::top, true);
    EXPECT_EQ(bar->value(), top(3));
    EXPECT_FALSE(page.motion()->isAnimating());
    AppearanceProvider::shared().setAccessibilityOverride(std::nullopt);
}
