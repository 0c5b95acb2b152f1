#pragma once

// A test tool, not part of the application: one window showing every design
// system component, for screenshots in light/dark × standard/compact.

#include <QWidget>

#include "app/Design/Appearance.h"
#include "app/Design/Palettes.h"

namespace ZurevEdaveMac {

class SidebarNavRow;
class TavikButton;
class TavikPanel;
class TavikPageBody;

class DesignGallery : public QWidget {
    Q_OBJECT
public:
    explicit DesignGallery(QWidget *parent = nullptr);

    void applyAppearance(TavikDensity density, ColorScheme scheme, TavikPalette palette = TavikPalette::seafoam,
                         bool highContrast = false);

    // Probes for tests.
    TavikPageBody *pageBody() const { return body_; }
    TavikPanel *raisedPanel() const { return raisedPanel_; }
    // The raised, tinted panel of the equal-width row of elevations.
    TavikPanel *tintedPanel() const { return tintedPanel_; }
    TavikButton *iconActionButton() const { return iconAction_; }
    SidebarNavRow *selectedNavRow() const { return selectedRow_; }
    SidebarNavRow *idleNavRow() const { return idleRow_; }

private:
    QWidget *buildSidebar();
    QWidget *buildPage();

    TavikPageBody *body_ = nullptr;
    TavikPanel *raisedPanel_ = nullptr;
    TavikPanel *tintedPanel_ = nullptr;
    TavikButton *iconAction_ = nullptr;
    SidebarNavRow *selectedRow_ = nullptr;
    SidebarNavRow *idleRow_ = nullptr;
};

}  // namespace ZurevEdaveMac
