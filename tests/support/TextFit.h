#pragma once

// What a person reads of a page: every text below a root widget that is
// elided (drawn with "…" its source does not have), cut to fewer lines than
// it has, or clipped, by its own rectangle or by an ancestor's, named by its
// object name and the path of names above it. Widget tests only: it reads
// the design system's text views, plain labels and buttons.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "app/Design/Appearance.h"
#include "app/Design/DesignSystem.h"
#include "support/Motion.h"

namespace ZurevEdaveTest {

struct CutText {
    QString name;  // the path of object names, root first
    QString text;  // the source text
    QString shown; // what is drawn of it, when it differs
    QString how;   // "elided", "lines", "clipped", "short"
};

// A text that names a date, a number, a count, a kind or a status: short
// texts (kinds, statuses, headings, counts) and any text mostly made of
// digits. Longer free text may be elided where the page says so.
inline bool namesAValue(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    if (t.size() <= 12) return true;
    int digits = 0;
    for (const QChar c : t) digits += c.isDigit() ? 1 : 0;
    return digits * 10 >= t.size() * 3;
}

namespace TextFitDetail {

inline QString pathOf(const QWidget *widget, const QWidget *root) {
    QStringList names;
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        if (!w->objectName().isEmpty()) names.prepend(w->objectName());
        if (w == root) break;
    }
    if (names.isEmpty() || widget->objectName().isEmpty())
        names << QString::fromLatin1(widget->metaObject()->className());
    return names.join(QLatin1Char('/'));
}

// The part of `rect` (in widget coordinates) that its ancestors up to root
// leave painted. A scroll area's viewport cuts only across: what lies above
// or below it is reached by scrolling, so it is judged where scrolling
// brings it into the viewport, under the same ancestors.
inline QRectF visiblePart(const QWidget *widget, const QWidget *root, QRectF rect) {
    QRectF r = rect.translated(widget->pos());
    for (const QWidget *parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        const QRectF bounds(QPointF(0, 0), QSizeF(parent->size()));
        const auto *area = parent->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())
                                                  : nullptr;
        if (area != nullptr && area->viewport() == parent) {
            if (r.height() >= bounds.height()) r.setRect(r.left(), 0, r.width(), bounds.height());
            else if (r.top() < 0) r.moveTop(0);
            else if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
        }
        r = r.intersected(bounds);
        if (r.isEmpty() || parent == root) break;
        r.translate(parent->pos());
    }
    return r;
}

// Where a single line of `advance` points wide is drawn in a rectangle.
inline QRectF lineRect(const QRectF &box, double advance, Qt::Alignment alignment, double height) {
    const double w = std::min(advance, box.width());
    double x = box.left();
    if (alignment & Qt::AlignHCenter) x += (box.width() - w) / 2;
    if (alignment & Qt::AlignRight) x += box.width() - w;
    return {x, box.top(), w, std::min(height, box.height())};
}

inline void checkClipped(std::vector<CutText> &out, const QWidget *widget, const QWidget *root, const QString &text,
                         const QRectF &painted) {
    if (painted.width() < 1) return;
    const QRectF seen = visiblePart(widget, root, painted);
    if (seen.width() + 1 < painted.width() || seen.height() + 1 < std::min(painted.height(), 10.0))
        out.push_back({pathOf(widget, root), text, {}, QStringLiteral("clipped")});
}

}  // namespace TextFitDetail

// Every cut text below root that a person can see (visible to root).
inline std::vector<CutText> cutTexts(QWidget *root) {
    using namespace TextFitDetail;
    std::vector<CutText> out;
    const auto ellipsis = QStringLiteral("…");
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) || widget->width() <= 0) continue;
        if (auto *view = qobject_cast<ZurevEdaveMac::TavikText *>(widget)) {
            const QString text = view->text();
            if (text.trimmed().isEmpty()) continue;
            const double width = view->width();
            const QSizeF natural = view->measure(-1);
            if (view->lineLimit() == 1) {
                const QString shown = view->displayedSingleLine(width);
                if (shown.contains(ellipsis) && !text.contains(ellipsis)) {
                    out.push_back({pathOf(widget, root), text, shown, QStringLiteral("elided")});
                    continue;
                }
                checkClipped(out, widget, root, text,
                             lineRect(QRectF(QPointF(0, 0), QSizeF(view->size())), std::min(natural.width(), width),
                                      view->textAlignment(), natural.height()));
                continue;
            }
            const int lines = view->lineCount(width);
            if (view->lineLimit() > 1 && lines > view->lineLimit()) {
                out.push_back({pathOf(widget, root), text, {}, QStringLiteral("lines")});
                continue;
            }
            const double needed = view->measure(width).height();
            if (needed > view->height() + 1) {
                out.push_back({pathOf(widget, root), text, {}, QStringLiteral("short")});
                continue;
            }
            checkClipped(out, widget, root, text,
                         QRectF(0, 0, std::min(width, natural.width()), std::min<double>(needed, view->height())));
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
                continue;
            const QRectF box = label->contentsRect();
            const QFontMetricsF fm(label->font());
            if (label->wordWrap()) {
                const QRectF needed = fm.boundingRect(box, Qt::TextWordWrap | int(label->alignment()), text);
                if (needed.height() > box.height() + 1)
                    out.push_back({pathOf(widget, root), text, {}, QStringLiteral("short")});
                else
                    checkClipped(out, widget, root, text, needed.intersected(box));
                continue;
            }
            double advance = 0;
            for (const QString &line : text.split(QLatin1Char('\n'))) advance = std::max(advance, fm.horizontalAdvance(line));
            if (advance > box.width() + 1) {
                out.push_back({pathOf(widget, root), text, {}, QStringLiteral("clipped")});
                continue;
            }
            checkClipped(out, widget, root, text, lineRect(box, advance, label->alignment(), fm.height()));
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            const QString text = button->text();
            if (text.trimmed().isEmpty()) continue;
            if (button->sizeHint().width() > button->width() + 1) {
                out.push_back({pathOf(widget, root), text, {}, QStringLiteral("clipped")});
                continue;
            }
            checkClipped(out, widget, root, text, QRectF(QPointF(0, 0), QSizeF(button->size())));
        }
    }
    return out;
}

// The cut texts that name a value, one line each, for a test's message.
inline QString cutValueTexts(QWidget *root) {
    QStringList lines;
    for (const CutText &cut : cutTexts(root))
        if (namesAValue(cut.text))
            lines << QStringLiteral("%1 %2: \"%3\"%4")
                         .arg(cut.how, cut.name, cut.text,
                              cut.shown.isEmpty() ? QString() : QStringLiteral(" shown \"%1\"").arg(cut.shown));
    return lines.join(QLatin1Char('\n'));
}

// The looks a page is read in: both densities and appearances, at the
// narrowest width the main window leaves a page (its minimum width less the
// sidebar) and at a wide one.
struct FitLook {
    ZurevEdaveMac::TavikDensity density;
    ZurevEdaveMac::ColorScheme scheme;
    int width;
    // "standard-light-724"
    QString name() const {
        return QStringLiteral("%1-%2-%3")
            .arg(density == ZurevEdaveMac::TavikDensity::standard ? "standard" : "compact")
            .arg(scheme == ZurevEdaveMac::ColorScheme::light ? "light" : "dark")
            .arg(width);
    }
};

inline constexpr int narrowestPageWidth = 724;
inline constexpr int widePageWidth = 1240;

inline std::vector<FitLook> fitLooks(int narrow = narrowestPageWidth, int wide = widePageWidth) {
    std::vector<FitLook> looks;
    for (auto density : {ZurevEdaveMac::TavikDensity::standard, ZurevEdaveMac::TavikDensity::compact})
        for (auto scheme : {ZurevEdaveMac::ColorScheme::light, ZurevEdaveMac::ColorScheme::dark})
            for (int width : {narrow, wide}) looks.push_back({density, scheme, width});
    return looks;
}

// Reads a page in every look: `show` puts it in the look (density,
// appearance, width), lets it settle and returns the widget to walk; every
// text below it that names a value must read whole. `after` runs once the
// look is checked (further checks, a screenshot under the look's name).
inline void expectWholeInEveryLook(const std::function<QWidget *(const FitLook &)> &show,
                                   const std::function<void(const FitLook &)> &after = {},
                                   const std::vector<FitLook> &looks = fitLooks()) {
    for (const FitLook &look : looks) {
        QWidget *root = show(look);
        if (root == nullptr) {
            ADD_FAILURE() << "nothing shown in " << look.name().toStdString();
            continue;
        }
        EXPECT_EQ(cutValueTexts(root).toStdString(), "") << look.name().toStdString();
        if (after) after(look);
    }
}

// A page in its host window, as a test's `show` leaves it.
struct ShownPage {
    QWidget *window;
    QWidget *page;
};

// The common case of the above: `show` builds the page in the look; window
// and page are sized to the look's width and `height` and settled (`settle`
// on both sides of the wait for the sections' entry fade to end) before the check, and the
// window is saved for a person to look at as "<name>-fit-<look>".
inline void expectPageWholeInEveryLook(const QString &name, int height,
                                       const std::function<ShownPage(const FitLook &)> &show,
                                       const std::function<void()> &settle) {
    ShownPage shown{};
    expectWholeInEveryLook(
        [&](const FitLook &look) -> QWidget * {
            shown = show(look);
            if (shown.window == nullptr || shown.page == nullptr) return nullptr;
            shown.window->resize(look.width, height);
            shown.page->setGeometry(0, 0, look.width, height);
            settle();
            EXPECT_TRUE(settleMotion(*shown.window));
            settle();
            return shown.page;
        },
        [&](const FitLook &look) {
            const QString dir = qEnvironmentVariable("ZE_SCREENSHOT_DIR", QStringLiteral("build/screenshots"));
            QDir().mkpath(dir);
            const QString path = QStringLiteral("%1/%2-fit-%3.png").arg(dir, name, look.name());
            EXPECT_TRUE(shown.window->grab().toImage().save(path)) << path.toStdString();
        });
}

}  // namespace ZurevEdaveTest
