// Shadow images and the underlay that paints them below a widget.

#include "app/Design/DesignSystem.h"
#include "app/Design/DesignSystemParts.h"

#include <QAbstractScrollArea>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ZurevEdaveMac {

// ---------------------------------------------------------------------------
// Shadows

namespace {

// Three box blurs approximate a Gaussian of standard deviation sigma.
void boxSizes(double sigma, int sizes[3]) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? wl : wu;
}

// One box pass along rows or down columns. Each output is the running sum
// of its line, moved by what enters and leaves the box; both directions add
// in the same order, so a column's sums are those of the same line as a row.
// Columns are walked a row at a time so that the sums run side by side.
void boxBlurPass(const std::vector<float> &src, std::vector<float> &dst, int w, int h, int r, bool horizontal) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    if (horizontal) {
        // The row with r + 1 zeros either side: the box never leaves it.
        std::vector<float> padded(static_cast<std::size_t>(w + 2 * r + 2), 0.0f);
        for (int y = 0; y < h; ++y) {
            const float *row = src.data() + static_cast<std::size_t>(y) * w;
            std::copy(row, row + w, padded.begin() + r + 1);
            const float *at = padded.data() + r + 1;  // at[i] is the row's i-th value
            float acc = 0;
            for (int i = -r; i <= r; ++i) acc += at[i];
            float *out = dst.data() + static_cast<std::size_t>(y) * w;
            for (int i = 0; i < w; ++i) {
                out[i] = acc * scale;
                acc += at[i + r + 1] - at[i - r];
            }
        }
        return;
    }
    std::vector<float> acc(static_cast<std::size_t>(w), 0.0f);
    const auto row = [&](int i) { return src.data() + static_cast<std::size_t>(i) * w; };
    for (int i = -r; i <= r; ++i) {
        if (i < 0 || i >= h) continue;  // adds nothing
        const float *in = row(i);
        for (int x = 0; x < w; ++x) acc[x] += in[x];
    }
    const std::vector<float> zeros(static_cast<std::size_t>(w), 0.0f);
    for (int i = 0; i < h; ++i) {
        float *out = dst.data() + static_cast<std::size_t>(i) * w;
        const float *enter = i + r + 1 < h ? row(i + r + 1) : zeros.data();
        const float *leave = i - r >= 0 ? row(i - r) : zeros.data();
        for (int x = 0; x < w; ++x) {
            out[x] = acc[x] * scale;
            acc[x] += enter[x] - leave[x];
        }
    }
}

void gaussianBlur(std::vector<float> &data, int w, int h, double sigma) {
    if (sigma < 0.3) return;
    int sizes[3];
    boxSizes(sigma, sizes);
    std::vector<float> tmp(data.size());
    for (int s : sizes) {
        const int r = (s - 1) / 2;
        boxBlurPass(data, tmp, w, h, r, true);
        boxBlurPass(tmp, data, w, h, r, false);
    }
}

}  // namespace

namespace {

double shadowMargin(const std::vector<ShadowSpec> &layers) {
    double margin = 0;
    for (const ShadowSpec &s : layers) margin += 1.5 * s.radius + std::max(std::abs(s.dx), std::abs(s.dy)) + 1;
    return std::ceil(margin);
}

}  // namespace

QImage renderShadowImageWhole(const QSizeF &size, double cornerRadius, const std::vector<ShadowSpec> &layers,
                              double dpr) {
    const double margin = shadowMargin(layers);
    const int w = static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr));
    const int h = static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr));
    if (w <= 0 || h <= 0 || layers.empty()) return {};

    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), size), cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    }
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> cast(n), result(n, 0.0f), layer(n);
    for (int y = 0; y < h; ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) cast[static_cast<std::size_t>(y) * w + x] = row[x] / 255.0f;
    }
    for (const ShadowSpec &s : layers) {
        std::vector<float> blurred = cast;
        gaussianBlur(blurred, w, h, s.radius / 2.0 * dpr);
        const int ox = static_cast<int>(std::lround(s.dx * dpr));
        const int oy = static_cast<int>(std::lround(s.dy * dpr));
        const auto opacity = static_cast<float>(s.opacity);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x - ox, sy = y - oy;
                const float v = (sx < 0 || sy < 0 || sx >= w || sy >= h)
                                    ? 0.0f
                                    : blurred[static_cast<std::size_t>(sy) * w + sx] * opacity;
                layer[static_cast<std::size_t>(y) * w + x] = v;
            }
        // The new layer lies behind what was cast before it and is cast, with
        // it, by the next layer.
        for (std::size_t i = 0; i < n; ++i) {
            result[i] = result[i] + layer[i] * (1.0f - result[i]);
            cast[i] = cast[i] + layer[i] * (1.0f - cast[i]);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(static_cast<int>(std::lround(result[static_cast<std::size_t>(y) * w + x] * 255.0f)), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

namespace {

// Away from the corners a blurred rounded rectangle only varies across its
// edges: a shape whose corners lie a blur's reach (the margin) apart is
// blurred once and its middle row and column are repeated. This holds to the
// pixel only when the edges fall on whole pixels. The piece blurred is the
// shape cut to that span in each direction; a shape within it is blurred whole.
QSizeF shadowPieceSize(const QSizeF &size, double cornerRadius, double margin, double dpr) {
    const double span = 2 * std::ceil(cornerRadius + margin) + 2;
    const bool wholePixels = dpr == std::floor(dpr) && size.width() == std::floor(size.width()) &&
                             size.height() == std::floor(size.height());
    if (!wholePixels) return size;
    return {std::min(size.width(), span), std::min(size.height(), span)};
}

// The shadow of `size` from the blurred piece: its middle row and column
// repeated out to the shape's edges.
QImage stretchShadowPiece(const QImage &piece, const QSizeF &size, double margin, double dpr) {
    if (piece.isNull()) return piece;
    const int w = static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr));
    const int h = static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr));
    const int sw = piece.width(), sh = piece.height();
    if (sw == w && sh == h) return piece;
    const int mx = sw / 2, my = sh / 2;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const int sy = y < my ? y : (y >= h - (sh - my) ? y - (h - sh) : my);
        const auto *src = reinterpret_cast<const QRgb *>(piece.constScanLine(sy));
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        std::copy(src, src + mx, dst);
        std::fill(dst + mx, dst + (w - (sw - mx)), src[mx]);
        std::copy(src + mx, src + sw, dst + (w - (sw - mx)));
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

}  // namespace

QImage renderShadowImage(const QSizeF &size, double cornerRadius, const std::vector<ShadowSpec> &layers, double dpr,
                         double *marginOut) {
    const double margin = shadowMargin(layers);
    if (marginOut) *marginOut = margin;
    const QSizeF piece = shadowPieceSize(size, cornerRadius, margin, dpr);
    return stretchShadowPiece(renderShadowImageWhole(piece, cornerRadius, layers, dpr), size, margin, dpr);
}

namespace {

// Blurred shadows shared by every underlay: a page opened again, or a card of
// the same size and depth as one already drawn, takes the image drawn before.
// The blurred pieces are kept apart from the images: a card that grows by a
// row keeps its piece and only stretches it again.
class ShadowImageCache {
public:
    QImage image(const QSize &size, double cornerRadius, const std::vector<ShadowSpec> &layers, double dpr) {
        if (const QImage *kept = find(images_, size, cornerRadius, layers, dpr)) return *kept;
        const double margin = shadowMargin(layers);
        const QSize pieceSize = shadowPieceSize(QSizeF(size), cornerRadius, margin, dpr).toSize();
        QImage piece;
        if (const QImage *kept = pieceSize == size ? nullptr : find(pieces_, pieceSize, cornerRadius, layers, dpr)) {
            piece = *kept;
        } else {
            piece = renderShadowImageWhole(QSizeF(pieceSize), cornerRadius, layers, dpr);
            ++blurs_;
            // A shape blurred whole is its own image: only a stretched piece is kept apart.
            if (pieceSize != size) keep(pieces_, {pieceSize, cornerRadius, dpr, layers, piece});
        }
        return keep(images_, {size, cornerRadius, dpr, layers, stretchShadowPiece(piece, QSizeF(size), margin, dpr)});
    }

    int blurs() const { return blurs_; }

private:
    struct Entry {
        QSize size;
        double cornerRadius;
        double dpr;
        std::vector<ShadowSpec> layers;
        QImage image;
    };
    struct Entries {
        std::vector<Entry> list;
        qsizetype bytes = 0;
    };

    static const QImage *find(Entries &entries, const QSize &size, double cornerRadius,
                              const std::vector<ShadowSpec> &layers, double dpr) {
        auto &list = entries.list;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->size == size && it->cornerRadius == cornerRadius && it->dpr == dpr && it->layers == layers) {
                // The most recently used stays at the back.
                std::rotate(it, it + 1, list.end());
                return &list.back().image;
            }
        return nullptr;
    }

    static QImage keep(Entries &entries, Entry entry) {
        entries.bytes += entry.image.sizeInBytes();
        entries.list.push_back(std::move(entry));
        while (entries.list.size() > 1 && (entries.bytes > maxBytes || entries.list.size() > maxEntries)) {
            entries.bytes -= entries.list.front().image.sizeInBytes();
            entries.list.erase(entries.list.begin());
        }
        return entries.list.back().image;
    }

    static constexpr qsizetype maxBytes = 48 * 1024 * 1024;
    static constexpr std::size_t maxEntries = 64;
    Entries images_;
    Entries pieces_;
    int blurs_ = 0;
};

ShadowImageCache &shadowImageCache() {
    static ShadowImageCache cache;
    return cache;
}

}  // namespace

QImage sharedShadowImage(const QSize &size, double cornerRadius, const std::vector<ShadowSpec> &layers, double dpr) {
    return shadowImageCache().image(size, cornerRadius, layers, dpr);
}

int sharedShadowBlurs() {
    return shadowImageCache().blurs();
}

ShadowUnderlay::ShadowUnderlay(QWidget *target, double cornerRadius, Provider provider)
    : QWidget(nullptr), target_(target), cornerRadius_(cornerRadius), provider_(std::move(provider)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    rebuildChain();
    refresh();
}

namespace {
// A container that only lays out its children: the shadow may pass over it.
bool isPlainContainer(const QWidget *w) {
    if (w->metaObject() != &QWidget::staticMetaObject || w->autoFillBackground() || w->isWindow()) return false;
    // The widget of a scroll area is where its content's shadows belong.
    const QWidget *parent = w->parentWidget();
    if (parent && qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())) return false;
    return parent != nullptr;
}
}  // namespace

void ShadowUnderlay::rebuildChain() {
    for (const auto &w : chain_)
        if (w) w->removeEventFilter(this);
    if (host_) host_->removeEventFilter(this);
    chain_.clear();
    host_ = nullptr;
    branch_ = nullptr;
    if (!target_) return;
    QWidget *branch = target_;
    QWidget *host = target_->parentWidget();
    chain_.push_back(target_);
    while (host && isPlainContainer(host)) {
        chain_.push_back(host);
        branch = host;
        host = host->parentWidget();
    }
    for (const auto &w : chain_) w->installEventFilter(this);
    host_ = host;
    branch_ = branch;
    // A host without a parent of its own may become a plain container once it
    // is placed (a row built before it joins the page): its parent change
    // moves the shadow further up.
    if (host) host->installEventFilter(this);
    if (!host) {
        hide();
        if (parentWidget()) setParent(nullptr);
        return;
    }
    if (parentWidget() != host) setParent(host);
}

void ShadowUnderlay::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    image_ = {};
    update();
}

void ShadowUnderlay::refresh() {
    auto layers = provider_ ? provider_() : std::vector<ShadowSpec>{};
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const ShadowSpec &s) { return s.opacity <= 0; }),
                 layers.end());
    if (layers != layers_) {
        layers_ = std::move(layers);
        image_ = {};
    }
    follow();
    update();
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        rebuildChain();
        follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        if (watched == target_ || std::find(chain_.begin(), chain_.end(), watched) != chain_.end()) follow();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowUnderlay::follow() {
    if (!target_ || !host_ || !branch_ || layers_.empty() || !target_->isVisibleTo(host_)) {
        hide();
        return;
    }
    margin_ = shadowMargin(layers_);
    const int m = static_cast<int>(margin_);
    const QRect inHost(target_->mapTo(host_, QPoint(0, 0)), target_->size());
    setGeometry(inHost.adjusted(-m, -m, m, m));
    stackUnder(branch_);
    show();
}

void ShadowUnderlay::paintEvent(QPaintEvent *) {
    if (!target_ || layers_.empty()) return;
    const double dpr = devicePixelRatioF();
    if (image_.isNull() || imageFor_ != target_->size() || image_.devicePixelRatio() != dpr) {
        image_ = sharedShadowImage(target_->size(), cornerRadius_, layers_, dpr);
        imageFor_ = target_->size();
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image_);
}

}  // namespace ZurevEdaveMac
