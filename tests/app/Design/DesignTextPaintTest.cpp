// The painted text: drawn as a string at its baseline would be, and painted
// anew after every change of what it shows, though a repaint of the same
// text reuses the planned lines and, from its second paint on, their shapes.
#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <vector>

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
        const QImage first = box.shot();
        // Painted again, from the lines shaped at the first paint.
        const QImage shot = box.shot();
        EXPECT_TRUE(box.text->paintedPreparedLines());
        EXPECT_EQ(first, shot);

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
        painted.shot();
        const QImage before = painted.shot();
        ASSERT_TRUE(painted.text->paintedPreparedLines());
        change.apply(*painted.text);
        Box fresh;
        fresh.text->setText(wrapping);
        change.apply(*fresh.text);
        const QImage after = painted.shot();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh.shot());
    }
}

namespace {

// A background that is not one colour.
class Gradient : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(250, 246, 238));
        g.setColorAt(0.5, QColor(40, 60, 90));
        g.setColorAt(1, QColor(200, 120, 60));
        p.fillRect(rect(), g);
    }
};

// Texts of every kind the pages draw on the gradient: scripts, faces,
// colours (translucent ones too), wrapped, cut, fitted and aligned lines.
struct Texts {
    Texts() {
        root.resize(520, 420);
        struct Case {
            QString text;
            FontSpec font;
            SRGBColor color;
            int lineLimit;
            double minimumScale;
            Qt::Alignment alignment;
            QRect frame;
        };
        const Case cases[] = {
            {QStringLiteral("今天 09:30 写了 Notes"), FontSpec{14}, {0, 0, 0, 1}, 0, 1, Qt::AlignLeft, {7, 5, 240, 24}},
            {QStringLiteral("上午 · 专注 🙂"),
             FontSpec{21, QFont::Normal, FontDesign::serif},
             {0.8, 0.1, 0.1, 0.45},
             0,
             1,
             Qt::AlignHCenter,
             {251, 9, 250, 40}},
            {QStringLiteral("مرحبا بالعالم and more"),
             FontSpec{15},
             {1, 1, 1, 1},
             0,
             1,
             Qt::AlignRight,
             {13, 61, 300, 30}},
            {QStringLiteral("一段会在窄处换行的文字，第二行也写不下，第三行被省略 with words"),
             FontSpec{13},
             {0.1, 0.2, 0.6, 0.8},
             2,
             1,
             Qt::AlignLeft,
             {321, 57, 180, 60}},
            {QStringLiteral("缩小以放下的一行标题 Title"),
             FontSpec{18, QFont::DemiBold},
             {0.2, 0.2, 0.2, 1},
             1,
             0.5,
             Qt::AlignLeft,
             {31, 131, 120, 30}},
            {QStringLiteral("Week 12 · 第 3 天"),
             FontSpec{11, QFont::DemiBold, FontDesign::standard, 1.5},
             {0.95, 0.9, 0.3, 0.7},
             1,
             1,
             Qt::AlignLeft,
             {201, 201, 90, 20}},
            {QStringLiteral("等宽 0123456789"),
             FontSpec{12, QFont::Normal, FontDesign::monospaced},
             {0, 0, 0, 0.6},
             0,
             1,
             Qt::AlignLeft,
             {17, 301, 400, 40}},
        };
        for (const Case &c : cases) {
            auto *text = new TavikText(c.text, c.font, ThemeColor::fixed(c.color), &root);
            text->setLineLimit(c.lineLimit);
            text->setMinimumScaleFactor(c.minimumScale);
            text->setTextAlignment(c.alignment);
            text->setGeometry(c.frame);
            texts.push_back(text);
        }
    }
    QImage shot() { return root.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Painted through a painter that moves it by `offset`.
    QImage shifted(QPointF offset) {
        QImage image(root.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.translate(offset);
        root.render(&p);
        return image;
    }
    bool prepared() const {
        return std::all_of(texts.begin(), texts.end(), [](TavikText *t) { return t->paintedPreparedLines(); });
    }
    bool drawnAsStrings() const {
        return std::none_of(texts.begin(), texts.end(), [](TavikText *t) { return t->paintedPreparedLines(); });
    }
    QApplication &app = ZurevEdaveTest::widgetApplication();
    Gradient root;
    std::vector<TavikText *> texts;
};

}  // namespace

// A window's repaint draws every text on it again: from its second paint on
// a text draws the lines it shaped before, and the pixels are the ones the
// strings drew, in every script, face and colour, also where the painter is
// moved by part of a pixel.
TEST(DesignTextPaint, ATextPaintedAgainDrawsTheVeryPixelsItsStringsDrew) {
    Texts painted;
    const QImage drawn = painted.shot();
    EXPECT_TRUE(painted.drawnAsStrings());
    EXPECT_EQ(painted.shot(), drawn);
    EXPECT_TRUE(painted.prepared());
    EXPECT_EQ(painted.shot(), drawn);

    for (const QPointF offset : {QPointF(0.5, 0), QPointF(0.25, 0.75), QPointF(3, 2)}) {
        SCOPED_TRACE(offset.x() * 100 + offset.y());
        Texts fresh;
        const QImage strings = fresh.shifted(offset);
        ASSERT_TRUE(fresh.drawnAsStrings());
        EXPECT_EQ(painted.shifted(offset), strings);
        EXPECT_TRUE(painted.prepared());
    }
}
