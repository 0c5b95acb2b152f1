#include "app/Design/IconRegistry.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace ZurevEdaveMac::IconRegistry {

namespace {

// How an outline icon stands in for a symbol.
enum class Style {
    outline,             // as drawn
    fillFirst,           // first shape filled, the others stroked (a ".fill" symbol)
    fillFirstKnockRest,  // first shape filled, the others cut out of it
};

struct Entry {
    const char *symbol;
    const char *file;
    Style style;
};

const Entry entries[] = {
    {"antenna.radiowaves.left.and.right", "radio-tower", Style::outline},
    {"app.dashed", "square-dashed", Style::outline},
    {"archivebox", "archive", Style::outline},
    {"arrow.clockwise", "refresh-cw", Style::outline},
    {"arrow.left.arrow.right", "arrow-left-right", Style::outline},
    {"arrow.right", "arrow-right", Style::outline},
    {"arrow.up.left.and.arrow.down.right", "maximize-2", Style::outline},
    {"arrow.up.right", "arrow-up-right", Style::outline},
    {"book.closed", "book", Style::outline},
    {"book.text", "book-text", Style::outline},
    {"bookmark", "bookmark", Style::outline},
    {"books.vertical", "library", Style::outline},
    {"brain.head.profile", "brain", Style::outline},
    {"briefcase", "briefcase", Style::outline},
    {"calendar", "calendar", Style::outline},
    {"calendar.badge.clock", "calendar-clock", Style::outline},
    {"calendar.day.timeline.left", "calendar-clock", Style::outline},
    {"chart.bar", "chart-column", Style::outline},
    {"chart.line.uptrend.xyaxis", "chart-line", Style::outline},
    {"chart.xyaxis.line", "chart-spline", Style::outline},
    {"checklist", "list-checks", Style::outline},
    {"checkmark.circle", "circle-check", Style::outline},
    {"checkmark.circle.fill", "circle-check", Style::fillFirstKnockRest},
    {"checkmark.seal.fill", "circle-check", Style::fillFirstKnockRest},
    {"chevron.down", "chevron-down", Style::outline},
    {"chevron.left", "chevron-left", Style::outline},
    {"chevron.right", "chevron-right", Style::outline},
    {"circle.fill", "circle", Style::fillFirst},
    {"clock", "clock", Style::outline},
    {"command", "command", Style::outline},
    {"cylinder.split.1x2", "database", Style::outline},
    {"doc.on.doc", "copy", Style::outline},
    {"ellipsis.circle", "circle-ellipsis", Style::outline},
    {"envelope.open", "mail-open", Style::outline},
    {"exclamationmark.triangle", "triangle-alert", Style::outline},
    {"exclamationmark.triangle.fill", "triangle-alert", Style::fillFirstKnockRest},
    {"faceid", "scan-face", Style::outline},
    {"figure.walk", "footprints", Style::outline},
    {"folder", "folder", Style::outline},
    {"gearshape", "settings", Style::outline},
    {"graduationcap", "graduation-cap", Style::outline},
    {"hammer.fill", "hammer", Style::outline},
    {"heart", "heart", Style::outline},
    {"heart.text.square", "heart-pulse", Style::outline},
    {"hourglass", "hourglass", Style::outline},
    {"info.circle", "info", Style::outline},
    {"info.circle.fill", "info", Style::fillFirstKnockRest},
    {"leaf.fill", "leaf", Style::fillFirst},
    {"lightbulb", "lightbulb", Style::outline},
    {"line.3.horizontal.decrease.circle", "list-filter", Style::outline},
    {"list.bullet", "list", Style::outline},
    {"list.bullet.indent", "list-indent-increase", Style::outline},
    {"lock.fill", "lock", Style::fillFirst},
    {"lock.open.fill", "lock-open", Style::fillFirst},
    {"lock.shield", "shield-check", Style::outline},
    {"magnifyingglass", "search", Style::outline},
    {"mappin.and.ellipse", "map-pin", Style::outline},
    {"mappin.circle.fill", "map-pin", Style::fillFirstKnockRest},
    {"minus", "minus", Style::outline},
    {"minus.circle", "circle-minus", Style::outline},
    {"paintbrush", "paintbrush", Style::outline},
    {"paperplane", "send", Style::outline},
    {"pencil", "pencil", Style::outline},
    {"person.crop.circle", "circle-user", Style::outline},
    {"play.rectangle", "square-play", Style::outline},
    {"questionmark.circle", "circle-help", Style::outline},
    {"sidebar.trailing", "panel-right", Style::outline},
    {"quote.opening", "quote", Style::outline},
    {"sparkles", "sparkles", Style::outline},
    {"square.and.pencil", "square-pen", Style::outline},
    {"star.fill", "star", Style::fillFirst},
    {"sun.horizon", "sunset", Style::outline},
    {"sun.max", "sun", Style::outline},
    {"tablecells", "table", Style::outline},
    {"tag", "tag", Style::outline},
    {"target", "target", Style::outline},
    {"text.badge.plus", "list-plus", Style::outline},
    {"text.book.closed", "notebook-text", Style::outline},
    {"text.bubble", "message-square", Style::outline},
    {"text.magnifyingglass", "text-search", Style::outline},
    {"timeline.selection", "git-commit-horizontal", Style::outline},
    {"trash", "trash-2", Style::outline},
    {"tray", "inbox", Style::outline},
    {"tray.and.arrow.down", "import", Style::outline},
    {"water.waves", "waves", Style::outline},
    {"waveform.path", "audio-waveform", Style::outline},
    {"waveform.path.ecg", "activity", Style::outline},
    {"xmark", "x", Style::outline},
    {"xmark.circle.fill", "circle-x", Style::fillFirstKnockRest},
    {"xmark.octagon", "octagon-x", Style::outline},
    {"xmark.octagon.fill", "octagon-x", Style::outline},
};

const Entry *find(const QString &name) {
    for (const Entry &e : entries)
        if (name == QLatin1String(e.symbol)) return &e;
    return nullptr;
}

double strokeWidth(QFont::Weight weight) {
    if (weight >= QFont::Bold) return 2.6;
    if (weight >= QFont::DemiBold) return 2.4;
    if (weight >= QFont::Medium) return 2.2;
    return 2.0;
}

struct Svg {
    QByteArray header;  // everything up to the first shape
    QList<QByteArray> shapes;
    QByteArray footer;
};

Svg splitSvg(const QByteArray &text) {
    static const QRegularExpression shape(
        QStringLiteral("<(path|circle|rect|line|polyline|polygon|ellipse)\\b[^>]*/>"));
    Svg svg;
    const QString s = QString::fromUtf8(text);
    qsizetype end = -1;
    auto it = shape.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        if (end < 0) svg.header = s.left(m.capturedStart()).toUtf8();
        svg.shapes.append(m.captured().toUtf8());
        end = m.capturedEnd();
    }
    svg.footer = end < 0 ? QByteArray("</svg>") : s.mid(end).toUtf8();
    return svg;
}

QByteArray filled(QByteArray shape) {
    static const QRegularExpression fillAttr(QStringLiteral("\\sfill=\"[^\"]*\""));
    QString s = QString::fromUtf8(shape).remove(fillAttr);
    const qsizetype space = s.indexOf(QLatin1Char(' '));
    s.insert(space < 0 ? s.size() - 2 : space, QStringLiteral(" fill=\"#000000\""));
    return s.toUtf8();
}

QByteArray loadSource(const Entry &entry, QFont::Weight weight) {
    static const bool resources = (initIconResources(), true);
    Q_UNUSED(resources);
    QFile file(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(entry.file)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray text = file.readAll();
    // Coverage is all that matters: the tint is applied afterwards.
    text.replace("currentColor", "#000000");
    text.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(strokeWidth(weight)) + "\"");
    return text;
}

void render(const QByteArray &svg, QPainter &painter, const QRectF &rect) {
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) renderer.render(&painter, rect);
}

QMutex cacheMutex;
QHash<QString, QImage> cache;

}  // namespace

bool contains(const QString &name) {
    return find(name) != nullptr;
}

QStringList names() {
    QStringList all;
    for (const Entry &e : entries) all.append(QString::fromLatin1(e.symbol));
    return all;
}

namespace {

// The icon's coverage (black, its alpha the shape), made from the source once
// per size and weight: a colour that moves (a row's selection fading in)
// tints it again instead of parsing and drawing the source at every frame.
QImage coverage(const Entry &entry, const QString &name, int pixels, QFont::Weight weight) {
    static QMutex masksMutex;
    static QHash<QString, QImage> masks;
    const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(pixels).arg(int(weight));
    {
        QMutexLocker lock(&masksMutex);
        if (auto it = masks.constFind(key); it != masks.constEnd()) return *it;
    }
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        const QByteArray source = loadSource(entry, weight);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF rect(0, 0, pixels, pixels);
        if (entry.style == Style::outline) {
            render(source, p, rect);
        } else {
            Svg svg = splitSvg(source);
            if (!svg.shapes.isEmpty()) {
                QByteArray base = svg.header + filled(svg.shapes.first());
                QByteArray rest = svg.header;
                for (qsizetype i = 1; i < svg.shapes.size(); ++i) rest += svg.shapes[i];
                render(base + svg.footer, p, rect);
                if (entry.style == Style::fillFirstKnockRest)
                    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                if (svg.shapes.size() > 1) render(rest + svg.footer, p, rect);
            }
        }
    }
    QMutexLocker lock(&masksMutex);
    if (masks.size() > 256) masks.clear();
    masks.insert(key, img);
    return img;
}

}  // namespace

QImage image(const QString &name, double side, const QColor &color, double devicePixelRatio, QFont::Weight weight) {
    const Entry *entry = find(name);
    if (!entry || side <= 0) return {};
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(pixels).arg(color.rgba()).arg(int(weight));
    {
        QMutexLocker lock(&cacheMutex);
        if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    }
    // A copy of the shared coverage: tinting it leaves the coverage as it was.
    QImage img = coverage(*entry, name, pixels, weight).copy();
    {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, pixels, pixels), color);
    }
    img.setDevicePixelRatio(devicePixelRatio);
    QMutexLocker lock(&cacheMutex);
    if (cache.size() > 512) cache.clear();
    cache.insert(key, img);
    return img;
}

void paint(QPainter &painter, const QString &name, const QRectF &rect, double side, const QColor &color,
           QFont::Weight weight) {
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(name, side, color, dpr, weight);
    if (img.isNull()) {
        if (!name.isEmpty() && !contains(name)) qWarning("No icon for symbol \"%s\"", qPrintable(name));
        return;
    }
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawImage(target, img);
}

}  // namespace ZurevEdaveMac::IconRegistry
