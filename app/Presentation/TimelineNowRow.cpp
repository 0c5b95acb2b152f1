#include "app/Presentation/TimelineNowRow.h"

#include <QPainter>

#include <cmath>

#include "app/Capture/ActivityClassifier.h"
#include "app/Presentation/TimelineClock.h"
#include "app/Presentation/TimelinePainting.h"
#include "app/Presentation/TimelineRow.h"
#include "app/Presentation/TimelineAccessibility.h"

namespace ZurevEdaveMac {

namespace {
constexpr double timeColumn = 54;
constexpr double nodeColumn = 26;
constexpr double controlColumn = 22;
}  // namespace

TimelineNowRowTexts TimelineNowRowTexts::make(const ActivitySession &session, ZurevEdavePlatform::Date now) {
    TimelineNowRowTexts texts;
    texts.startText = timelineClockTime(session.start);
    texts.appName = QString::fromStdString(session.appName);
    if (session.windowTitle && !session.windowTitle->empty())
        texts.windowTitle = QString::fromStdString(*session.windowTitle);
    const QString elapsed = QString::fromStdString(ActivityFormatter::time(now.secondsSince(session.start)));
    texts.elapsedLine = QStringLiteral("已持续 ") + elapsed;
    texts.accessibilityLabel = QStringLiteral("正在记录，") + texts.appName + QStringLiteral("，已持续 ") + elapsed;
    return texts;
}

double TimelineNowRow::nodeTop() const {
    return density() == TavikDensity::compact ? 9.42 : 11.5;
}

TimelineNowRow::TimelineNowRow(std::function<ZurevEdavePlatform::Date()> clock, QWidget *parent)
    : TavikView(parent), clock_(std::move(clock)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    installTimelineAccessibility();
    badge_ = new StatusBadge(QStringLiteral("正在记录"), StatusTone::positive, this);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimelineNowRow::setSession(const ActivitySession &session) {
    texts_ = TimelineNowRowTexts::make(session, clock_ ? clock_() : ZurevEdavePlatform::Date::now());
    setAccessibleName(texts_.accessibilityLabel);
    updateGeometry();
    placeBadge();
    update();
}

double TimelineNowRow::contentWidth(double width) const {
    const double inset = metric(8);
    return std::max(0.0, width - 2 * inset - timeColumn - nodeColumn - controlColumn - metric(12));
}

// The name wraps onto as many lines as it needs, beside the badge.
double TimelineNowRow::nameLineHeight(double width) const {
    const double nameWidth = std::max(1.0, contentWidth(width) - metric(8) - badge_->sizeHint().width());
    const int lines = std::max(1, wrappedLineCount(texts_.appName, tavikFont({13, QFont::DemiBold}), nameWidth, 0));
    return std::max(lines * lineHeight(13), double(badge_->sizeHint().height()));
}

int TimelineNowRow::heightForWidth(int width) const {
    double h = metric(13) + nameLineHeight(width);
    if (texts_.windowTitle) h += metric(2) + lineHeight(13);
    h += metric(2) + lineHeight(11) + metric(8);
    const double time = metric(13) + lineHeight(12) + metric(1) + lineHeight(11);
    const double node = nodeTop() + 10;
    return static_cast<int>(std::ceil(std::max({h, time, node})));
}

void TimelineNowRow::placeBadge() {
    const double inset = metric(8);
    const double left = inset + timeColumn + nodeColumn;
    const double nameWidth = std::max(1.0, contentWidth(width()) - metric(8) - badge_->sizeHint().width());
    const QFont font = tavikFont({13, QFont::DemiBold});
    const int lines = std::max(1, wrappedLineCount(texts_.appName, font, nameWidth, 0));
    // After the name's last line, centred on the line.
    const double lastLineWidth = lines == 1
                                     ? QFontMetricsF(font).horizontalAdvance(texts_.appName)
                                     : std::min(nameWidth, QFontMetricsF(font).horizontalAdvance(texts_.appName));
    const QSize size = badge_->sizeHint();
    const double lineTop = metric(13) + (nameLineHeight(width()) - size.height()) / 2;
    badge_->setGeometry(QRect(qRound(left + std::min(lastLineWidth, nameWidth) + metric(8)), qRound(lineTop),
                              size.width(), size.height()));
}

void TimelineNowRow::resizeEvent(QResizeEvent *) {
    placeBadge();
}

void TimelineNowRow::environmentChanged() {
    placeBadge();
    TavikView::environmentChanged();
}

void TimelineNowRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const double inset = metric(8);
    const double spineX = inset + timeColumn + nodeColumn / 2;

    // The spine piece from the top down to the node: solid, 1.5 wide, flat ends.
    QPen spine(Color::timelineSpine().qcolor(isDark), 1.5, Qt::SolidLine, Qt::FlatCap);
    p.setPen(spine);
    p.drawLine(verticalSpine(QRectF(spineX - 0.75, 0, 1.5, density() == TavikDensity::compact ? 14.92 : 17)));

    paintTextLine(p, QStringLiteral("现在"), tavikFont({12, QFont::Bold, FontDesign::monospaced}),
                  AppTheme::accent().qcolor(isDark), QRectF(inset, metric(13), timeColumn, lineHeight(12)),
                  Qt::AlignRight, 12);
    paintTextLine(p, texts_.startText, tavikFont({11, QFont::Normal, FontDesign::monospaced}),
                  Color::tertiaryInk().qcolor(isDark),
                  QRectF(inset, metric(13) + lineHeight(12) + metric(1), timeColumn, lineHeight(11)), Qt::AlignRight,
                  11);

    paintRingedCircle(p, QPointF(spineX, nodeTop() + 5), 10, AppTheme::accent().qcolor(isDark),
                      AppTheme::accent().opacity(0.25).qcolor(isDark), 3);

    const double left = inset + timeColumn + nodeColumn;
    const double width = contentWidth(this->width());
    const double nameWidth = std::max(1.0, width - metric(8) - badge_->sizeHint().width());
    const double nameLines = nameLineHeight(this->width());
    const QFont nameFont = tavikFont({13, QFont::DemiBold});
    const int lines = std::max(1, wrappedLineCount(texts_.appName, nameFont, nameWidth, 0));
    paintWrappedText(p, texts_.appName, nameFont, Color::ink().qcolor(isDark),
                     QPointF(left, metric(13) + (nameLines - lines * lineHeight(13)) / 2), nameWidth, 0, 13);
    double y = metric(13) + nameLines + metric(2);
    if (texts_.windowTitle) {
        paintTextLine(p, *texts_.windowTitle, tavikFont({13}), Color::secondaryInk().qcolor(isDark),
                      QRectF(left, y, width, lineHeight(13)), Qt::AlignLeft, 13);
        y += lineHeight(13) + metric(2);
    }
    paintTextLine(p, texts_.elapsedLine, tavikFont({11}), Color::secondaryInk().qcolor(isDark),
                  QRectF(left, y, width, lineHeight(11)), Qt::AlignLeft, 11);
}

}  // namespace ZurevEdaveMac
