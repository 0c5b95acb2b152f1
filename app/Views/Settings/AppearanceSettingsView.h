#pragma once

// The appearance page: the eight palettes as cards (each showing its own
// canvas, accent and soft accent), the display mode and the content density.
// It draws its model's figures and hands every choice to it.

#include <QString>

#include <array>
#include <vector>

#include "app/Design/DesignSystem.h"

namespace ZurevEdaveMac {

class AdaptiveGrid;
class AppearanceSettingsModel;
class SettingsPage;
class SettingsWindowModel;
class TavikSegmentedPicker;

namespace AppearanceOptions {
QString tagline(TavikPalette palette);
// "system" 跟随系统, "light" 浅色, "dark" 深色; any other text is its own label.
QString modeLabel(const QString &raw);
// "standard" 标准, "compact" 紧凑; any other text is its own label.
QString densityLabel(const QString &raw);
// canvas, accent and soft accent of the palette's own light or dark set.
std::array<SRGBColor, 3> swatches(TavikPalette palette, bool dark);
}  // namespace AppearanceOptions

// One palette as a card: swatches, name and tagline, a check mark when it
// is the palette in use.
class PaletteCard : public TavikControl {
    Q_OBJECT
public:
    PaletteCard(TavikPalette palette, bool isSelected, QWidget *parent = nullptr);
    TavikPalette palette() const { return palette_; }
    bool isSelected() const { return selected_; }
    // The swatch colours drawn now (the card's own palette, for the scheme).
    std::array<SRGBColor, 3> swatchColors() const;
    // Left/right and top/bottom padding in force.
    QMarginsF padding() const;
    FontSpec nameFont() const;
    FontSpec taglineFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    TavikPalette palette_;
    bool selected_;
};

class AppearanceSettingsView : public TavikView {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(SettingsWindowModel &window, QWidget *parent = nullptr);
    static void registerPage();

    const std::vector<PaletteCard *> &cards() const { return cards_; }
    TavikSegmentedPicker *modePicker() const { return mode_; }
    TavikSegmentedPicker *densityPicker() const { return density_; }
    SettingsPage *scrollPage() const { return page_; }
    AppearanceSettingsModel *model() const { return model_; }

protected:
    void environmentChanged() override;

private:
    AppearanceSettingsModel *model_;
    SettingsPage *page_;
    AdaptiveGrid *grid_;
    std::vector<PaletteCard *> cards_;
    TavikSegmentedPicker *mode_;
    TavikSegmentedPicker *density_;
};

}  // namespace ZurevEdaveMac
