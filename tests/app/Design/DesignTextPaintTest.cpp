// The painted text: drawn as a string at its baseline would be, and painted
// anew after every change of what it shows, though a repaint of the same
// text reuses the shaped lines.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

#include "app/Design/DesignSystem.h"
#include "support/WidgetTests.h"

using namespace ZurevEdaveMac;

namespace {

constexpr int boxWidth = 220;
constexpr int boxHeight = 60;

// The text on a white box, as the box shows it.
struct Box {
    Box() {
        root.setAutoFillBackground(true);
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, Qt::white);
        root.setPalette(palette);
        root.resize(boxWidth, boxHeight);
        text = new TavikText(QString(), FontSpec{14}, ThemeColor::fixed(SRGBColor{0, 0, 0, 1}), &root);
        text->setGeometry(0, 0, boxWidth, boxHeight);
        root.show();
    }
    QImage shot() {
        text->repaint();
        return root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QApplication &app = ZurevEdaveTest::widgetApplication();  // before any widget
    QWidget root;
    TavikText *text;
};

}  // namespace

TEST(DesignTextPaint, TextStandsWhereAStringDrawnAtItsBaselineWould) {
    struct Case {
        const char *name;
        QString text;
        FontSpec font;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"mixed scripts", QStringLiteral("今天 09:30 写了 Notes"), FontSpec{14}, Qt::AlignLeft},
        {"serif, centred", QStringLiteral("上午 · 专注"), FontSpec{21, QFont::Normal, FontDesign::serif}, Qt::AlignHCenter},
        {"spaced, right", QStringLiteral("Week 12"), FontSpec{11, QFont::DemiBold, FontDesign::standard, 1.5},
         Qt::AlignRight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Box box;
        box.text->setText(c.text);
        box.text->setFontSpec(c.font);
        box.text->setTextAlignment(c.alignment);
        const QImage shot = box.shot();

        QImage expected(shot.size(), QImage::Format_RGB32);
        expected.setDevicePixelRatio(shot.devicePixelRatio());
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::TextAntialiasing);
            const QFont font = tavikFont(c.font);
            p.setFont(font);
            p.setPen(Qt::black);
            const double advance = QFontMetricsF(font).horizontalAdvance(c.text);
            const double x = c.alignment == Qt::AlignHCenter ? (boxWidth - advance) / 2
                             : c.alignment == Qt::AlignRight  ? boxWidth - advance
                                                              : 0;
            p.drawText(QPointF(x, baselineOffset(c.font.size)), c.text);
        }
        EXPECT_EQ(shot, expected);
    }
}

// A text painted once and then changed shows what a text made with the new
// settings shows: nothing of the earlier lines stays.
TEST(DesignTextPaint, AChangedTextPaintsAsANewTextWithTheSameSettings) {
    const QString wrapping = QStringLiteral("一段会在窄处换行的文字 with words");
    struct Change {
        const char *name;
        std::function<void(TavikText &)> apply;
    };
    const Change changes[] = {
        {"text", [](TavikText &text) { text.setText(QStringLiteral("另一段文字")); }},
        {"colour", [](TavikText &text) { text.setColor(ThemeColor::fixed(SRGBColor{0.8, 0.1, 0.1, 1})); }},
        {"font", [](TavikText &text) { text.setFontSpec(FontSpec{16}); }},
        {"width", [](TavikText &text) { text.setGeometry(0, 0, 90, boxHeight); }},
        {"line limit",
         [](TavikText &text) {
             text.setLineLimit(1);
             text.setGeometry(0, 0, 90, boxHeight);
         }},
        {"uppercase", [](TavikText &text) { text.setUppercase(true); }},
        {"alignment", [](TavikText &text) { text.setTextAlignment(Qt::AlignRight); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        Box painted;
        painted.text->setText(wrapping);
        const QImage before = painted.shot();
        change.apply(*painted.text);
        Box fresh;
        fresh.text->setText(wrapping);
        change.apply(*fresh.text);
        const QImage after = painted.shot();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh.shot());
    }
}
