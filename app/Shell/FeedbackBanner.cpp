#include "app/Shell/FeedbackBanner.h"

#include "app/Design/IconRegistry.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace ZurevEdaveMac {

FeedbackKindStyle feedbackKindStyle(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::success:
            return {iconNamed("checkmark.circle.fill"), AppTheme::ok()};
        case FeedbackKind::info:
            return {iconNamed("info.circle.fill"), AppTheme::accent()};
        case FeedbackKind::warning:
            return {iconNamed("exclamationmark.triangle.fill"), AppTheme::warning()};
        case FeedbackKind::error:
            return {iconNamed("xmark.octagon.fill"), AppTheme::error()};
    }
    return {iconNamed("info.circle.fill"), AppTheme::accent()};
}

TavikFeedbackBanner::TavikFeedbackBanner(const FeedbackMessage &message, QWidget *parent)
    : TavikView(parent), message_(message) {
    setObjectName(QStringLiteral("feedbackBanner"));
    const FeedbackKindStyle style = feedbackKindStyle(message.kind);
    auto *row = new TavikStack(TavikStack::Axis::horizontal, this);
    row->setAlign(TavikStack::Align::center);
    row->setStackSpacing(8);
    row->setPadding(12, 8, 12, 8);
    symbol_ = new TavikSymbol(style.symbol, 12, QFont::DemiBold, style.color, this);
    row->addWidget(symbol_);
    text_ = new TavikText(message.text, FontSpec{13, QFont::Medium}, Color::ink(), this);
    text_->setLineLimit(2);
    text_->setVisible(!message.text.isEmpty());
    row->addWidget(text_);
    shadow_ = new ShadowUnderlay(this, 24, [] { return std::vector<ShadowSpec>{{0.18, 16, 0, 7}}; });
}

void TavikFeedbackBanner::setMessage(const FeedbackMessage &message) {
    const FeedbackKindStyle style = feedbackKindStyle(message.kind);
    symbol_->setSymbol(style.symbol);
    symbol_->setColor(style.color);
    text_->setText(message.text);
    // Only a change between a text and none shows or hides it.
    if (text_->isHidden() != message.text.isEmpty()) text_->setVisible(!message.text.isEmpty());
    message_ = message;
    update();
}

QSize TavikFeedbackBanner::sizeFor(int maxWidth) const {
    // The banner is measured before it is first shown, when no child counts as
    // visible yet: only an explicitly hidden text takes no room.
    const bool hasText = !text_->isHidden();
    const double chrome = 12 + 12 + symbol_->sizeHint().width() + (hasText ? 8 : 0);
    double textWidth = 0;
    double textHeight = 0;
    if (hasText) {
        const QSizeF natural = text_->measure(-1);
        textWidth = std::min(natural.width(), maxWidth - chrome);
        textHeight = text_->measure(textWidth).height();
    }
    const double height = std::max<double>(symbol_->sizeHint().height(), textHeight) + 16;
    return QSize(static_cast<int>(std::ceil(chrome + textWidth)), static_cast<int>(std::ceil(height)));
}

void TavikFeedbackBanner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(24.0, box.height() / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, Color::strongSurface().qcolor(dark()));
    p.setPen(QPen(feedbackKindStyle(message_.kind).color.opacity(0.3).qcolor(dark()), 1));
    p.drawPath(path);
}

namespace {
// What the banner holds out of sight: a space, so that a message's text is
// never a text shown anew.
FeedbackMessage parkedMessage() {
    return {{}, FeedbackKind::info, QStringLiteral(" ")};
}
}  // namespace

FeedbackBannerHost::FeedbackBannerHost(FeedbackCenter &center, QWidget *host)
    : QObject(host), center_(center), host_(host) {
    host_->installEventFilter(this);
    // Made out of sight with the host, before it shows: the first message
    // shows nothing new either.
    banner_ = new TavikFeedbackBanner(parkedMessage(), host_);
    reposition();
    banner_->show();
    connect(&center_, &FeedbackCenter::messageChanged, this, &FeedbackBannerHost::update);
    update();
}

void FeedbackBannerHost::update() {
    const auto &message = center_.message();
    if (message && shown_ && banner_->message() == *message) return;
    if (!message) {
        // Parked, not hidden: showing a widget again asks the display server
        // where the pointer is, a wait of the window's thread at every save.
        shown_ = false;
        // Nor does it keep the last message's words for a reader of the screen.
        banner_->setMessage(parkedMessage());
        reposition();
        return;
    }
    shown_ = true;
    banner_->setMessage(*message);
    reposition();
    banner_->raise();
}

void FeedbackBannerHost::reposition() {
    const QSize size = banner_->sizeFor(std::max(120, std::min(host_->width() - 40, 560)));
    // A parked banner lies above the host's top edge, its shadow with it.
    const int top = shown_ ? 10 : -size.height() - 200;
    banner_->setGeometry((host_->width() - size.width()) / 2, top, size.width(), size.height());
    banner_->raise();
}

bool FeedbackBannerHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == host_ && event->type() == QEvent::Resize) reposition();
    return QObject::eventFilter(watched, event);
}

}  // namespace ZurevEdaveMac
