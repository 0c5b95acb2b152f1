#pragma once

// What the inspector, console and database tests share: the real stores of
// the Today fixture with the panel on top, and ways to read what a person
// sees (visible texts, buttons by name) and to save a screenshot in the four
// looks.

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

#include "app/Design/DesignSystem.h"
#include "app/Views/Today/TodayStoresFixture.h"

namespace ZurevEdaveTest::Inspector {

using namespace ZurevEdaveMac;
using ZurevEdavePlatform::Date;

// Every text of the painted texts under root that a person can see.
inline std::vector<std::string> visibleTexts(const QWidget *root) {
    std::vector<std::string> texts;
    for (const TavikText *text : root->findChildren<TavikText *>())
        if (text->isVisibleTo(root) && !text->text().isEmpty()) texts.push_back(text->text().toStdString());
    return texts;
}

inline bool shows(const QWidget *root, const std::string &text) {
    for (const std::string &shown : visibleTexts(root))
        if (shown == text) return true;
    return false;
}

inline int countShown(const QWidget *root, const std::string &text) {
    int count = 0;
    for (const std::string &shown : visibleTexts(root)) count += shown == text ? 1 : 0;
    return count;
}

template <typename T = QAbstractButton>
T *named(const QWidget *root, const char *name) {
    for (T *widget : root->findChildren<T *>(QString::fromLatin1(name)))
        if (widget->isVisibleTo(root)) return widget;
    return nullptr;
}

template <typename T>
int countVisible(const QWidget *root, const char *name = nullptr) {
    int count = 0;
    for (T *widget : name != nullptr ? root->findChildren<T *>(QString::fromLatin1(name)) : root->findChildren<T *>())
        count += widget->isVisibleTo(root) ? 1 : 0;
    return count;
}

// A host window with the design environment of one of the four looks.
struct Look {
    const char *suffix;
    TavikDensity density;
    ColorScheme scheme;
};
inline const std::vector<Look> &looks() {
    static const std::vector<Look> all = {{"standard-light", TavikDensity::standard, ColorScheme::light},
                                          {"standard-dark", TavikDensity::standard, ColorScheme::dark},
                                          {"compact-light", TavikDensity::compact, ColorScheme::light},
                                          {"compact-dark", TavikDensity::compact, ColorScheme::dark}};
    return all;
}

// Holds the child without owning it: whichever of the two goes first, the
// test's own pointer to the child stays the one that deletes it.
class HostView : public TavikView {
public:
    explicit HostView(QWidget *child) : child_(child) {}
    ~HostView() override {
        if (child_) child_->setParent(nullptr);
    }

private:
    QPointer<QWidget> child_;
};

inline std::unique_ptr<TavikView> host(QWidget *child, QSize size, const Look &look = looks()[0]) {
    auto root = std::make_unique<HostView>(child);
    TavikAppEnvironment::apply(root.get(), look.density, false, TavikPalette::seafoam, look.scheme);
    child->setParent(root.get());
    root->resize(size);
    child->setGeometry(0, 0, size.width(), size.height());
    root->show();
    return root;
}

}  // namespace ZurevEdaveTest::Inspector
