#include "app/Design/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#ifdef QT_DBUS_LIB
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#endif

namespace ZurevEdaveMac {

const std::vector<TavikDensity> &allDensities() {
    static const std::vector<TavikDensity> all{TavikDensity::standard, TavikDensity::compact};
    return all;
}

QString toString(TavikDensity density) {
    return density == TavikDensity::compact ? QStringLiteral("compact") : QStringLiteral("standard");
}

std::optional<TavikDensity> densityFromString(const QString &raw) {
    if (raw == QLatin1String("standard")) return TavikDensity::standard;
    if (raw == QLatin1String("compact")) return TavikDensity::compact;
    return std::nullopt;
}

double densityFactor(TavikDensity density) {
    return density == TavikDensity::compact ? compactDensityFactor : 1.0;
}

double densityValue(double standard, TavikDensity density) {
    return density == TavikDensity::compact ? standard * compactDensityFactor : standard;
}

const std::vector<TavikAppearance> &allAppearances() {
    static const std::vector<TavikAppearance> all{TavikAppearance::system, TavikAppearance::light,
                                                   TavikAppearance::dark};
    return all;
}

QString toString(TavikAppearance appearance) {
    switch (appearance) {
    case TavikAppearance::system: return QStringLiteral("system");
    case TavikAppearance::light: return QStringLiteral("light");
    case TavikAppearance::dark: return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<TavikAppearance> appearanceFromString(const QString &raw) {
    for (TavikAppearance a : allAppearances())
        if (toString(a) == raw) return a;
    return std::nullopt;
}

std::optional<ColorScheme> colorScheme(TavikAppearance appearance) {
    switch (appearance) {
    case TavikAppearance::system: return std::nullopt;
    case TavikAppearance::light: return ColorScheme::light;
    case TavikAppearance::dark: return ColorScheme::dark;
    }
    return std::nullopt;
}

AccessibilitySettings parseAccessibilityList(const QString &list) {
    AccessibilitySettings s;
    for (const QString &word : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed();
        if (w == QLatin1String("reduce-motion")) s.reduceMotion = true;
        else if (w == QLatin1String("increase-contrast")) s.increaseContrast = true;
        else if (w == QLatin1String("reduce-transparency")) s.reduceTransparency = true;
        else if (w == QLatin1String("differentiate-without-color")) s.differentiateWithoutColor = true;
    }
    return s;
}

AppearanceProvider &AppearanceProvider::shared() {
    static AppearanceProvider *provider = new AppearanceProvider();
    return *provider;
}

AppearanceProvider::AppearanceProvider() {
    const QByteArray scheme = qgetenv("ZE_COLOR_SCHEME");
    if (scheme == "dark") schemeOverride_ = ColorScheme::dark;
    else if (scheme == "light") schemeOverride_ = ColorScheme::light;
    if (qEnvironmentVariableIsSet("ZE_ACCESSIBILITY"))
        accessibilityOverride_ = parseAccessibilityList(qEnvironmentVariable("ZE_ACCESSIBILITY"));
    readDesktop();
    if (auto *app = QCoreApplication::instance()) app->installEventFilter(this);
}

void AppearanceProvider::readDesktop() {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        paletteDark_ = window.lightnessF() < 0.5;
    }
    connectPortal();
}

bool AppearanceProvider::eventFilter(QObject *watched, QEvent *event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const bool was = systemPrefersDark();
        paletteDark_ = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
        if (was != systemPrefersDark()) Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

bool AppearanceProvider::systemPrefersDark() const {
    if (schemeOverride_) return *schemeOverride_ == ColorScheme::dark;
    if (portalAnswered_ && portalScheme_) return *portalScheme_ == ColorScheme::dark;
    return paletteDark_;
}

AccessibilitySettings AppearanceProvider::accessibility() const {
    return accessibilityOverride_ ? *accessibilityOverride_ : desktopAccessibility_;
}

void AppearanceProvider::setColorSchemeOverride(std::optional<ColorScheme> scheme) {
    if (schemeOverride_ == scheme) return;
    schemeOverride_ = scheme;
    Q_EMIT changed();
}

void AppearanceProvider::setAccessibilityOverride(std::optional<AccessibilitySettings> settings) {
    if (accessibilityOverride_ == settings) return;
    accessibilityOverride_ = settings;
    Q_EMIT changed();
}

void AppearanceProvider::applyPortalValue(const QString &ns, const QString &key, const QVariant &value) {
    const auto before = std::make_pair(systemPrefersDark(), accessibility());
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
        portalAnswered_ = true;
        switch (value.toUInt()) {
        case 1: portalScheme_ = ColorScheme::dark; break;
        case 2: portalScheme_ = ColorScheme::light; break;
        default: portalScheme_.reset(); break;
        }
    } else if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("contrast")) {
        desktopAccessibility_.increaseContrast = value.toUInt() == 1;
    } else if (ns == QLatin1String("org.gnome.desktop.a11y.interface") && key == QLatin1String("high-contrast")) {
        desktopAccessibility_.increaseContrast = value.toBool();
    } else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) {
        desktopAccessibility_.reduceMotion = !value.toBool();
    }
    if (before != std::make_pair(systemPrefersDark(), accessibility())) Q_EMIT changed();
}

#ifdef QT_DBUS_LIB
namespace {
// Read() wraps the value in one variant more than ReadOne() would.
QVariant unwrapPortalVariant(QVariant v) {
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i) v = v.value<QDBusVariant>().variant();
    return v;
}
}  // namespace
#endif

void AppearanceProvider::connectPortal() {
#ifdef QT_DBUS_LIB
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    static const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static const QString iface = QStringLiteral("org.freedesktop.portal.Settings");
    const std::pair<const char *, const char *> keys[] = {
        {"org.freedesktop.appearance", "color-scheme"},
        {"org.freedesktop.appearance", "contrast"},
        {"org.gnome.desktop.a11y.interface", "high-contrast"},
        {"org.gnome.desktop.interface", "enable-animations"},
    };
    bus.connect(service, path, iface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    // Each value is asked once and taken when it comes: the first paint, which
    // makes this provider, never waits for the portal; until it answers the
    // palette says light or dark, and an answer that differs is a change.
    for (const auto &[ns, key] : keys) {
        const QString space = QString::fromLatin1(ns), name = QString::fromLatin1(key);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("Read"));
        call << space << name;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, space, name](QDBusPendingCallWatcher *done) {
            done->deleteLater();
            const QDBusMessage reply = done->reply();
            // A change signalled meanwhile is newer than this answer.
            if (portalSignalled_.contains(space + QLatin1Char('/') + name)) return;
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
            applyPortalValue(space, name, unwrapPortalVariant(reply.arguments().constFirst()));
        });
    }
#endif
}

#ifdef QT_DBUS_LIB
void AppearanceProvider::portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value) {
    portalSignalled_.insert(ns + QLatin1Char('/') + key);
    applyPortalValue(ns, key, unwrapPortalVariant(value.variant()));
}
#endif

}  // namespace ZurevEdaveMac
