#pragma once

// The appearance page without its widgets: the palette in use, the display
// mode and the content density as stored. A palette choice goes through the
// palette controller; mode and density are written through the settings
// window's model, which tells every window. Each is read again when anyone
// writes it.

#include <QObject>
#include <QString>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class SettingsWindowModel;

class AppearanceSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Figures {
        TavikPalette palette = TavikPalette::seafoam;
        // The stored texts, also ones no option names.
        QString modeRaw;
        QString densityRaw;
        friend bool operator==(const Figures &, const Figures &) = default;
    };

    explicit AppearanceSettingsModel(SettingsWindowModel &window, QObject *parent = nullptr);

    const Figures &figures() const { return figures_; }

    // Choosing the palette already in use writes nothing.
    void selectPalette(TavikPalette palette);
    void setMode(const QString &raw);
    void setDensity(const QString &raw);

Q_SIGNALS:
    void changed();

private:
    void read();

    SettingsWindowModel &window_;
    Figures figures_;
};

}  // namespace ZurevEdaveMac
