// Shows the design gallery: DesignGallery [light|dark] [standard|compact] [palette]
#include <QApplication>

#include "app/Design/DesignGallery.h"

using namespace ZurevEdaveMac;

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const ColorScheme scheme = args.contains(QStringLiteral("dark")) ? ColorScheme::dark : ColorScheme::light;
    const TavikDensity density =
        args.contains(QStringLiteral("compact")) ? TavikDensity::compact : TavikDensity::standard;
    TavikPalette palette = TavikPalette::seafoam;
    for (const QString &arg : args)
        if (auto p = paletteFromString(arg)) palette = *p;

    DesignGallery gallery;
    gallery.applyAppearance(density, scheme, palette);
    gallery.show();
    return QApplication::exec();
}
