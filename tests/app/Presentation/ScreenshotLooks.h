#pragma once

// The looks the timeline views' screenshots are saved in: both densities in
// light, and the standard density in dark, where a wrong colour shows.

#include "app/Design/DesignSystem.h"

namespace TimelineViewsTest {

struct ScreenshotLook {
    ZurevEdaveMac::TavikDensity density;
    ZurevEdaveMac::ColorScheme scheme;
    // Appended to the screenshot's name.
    const char *suffix;
};

inline constexpr ScreenshotLook screenshotLooks[] = {
    {ZurevEdaveMac::TavikDensity::standard, ZurevEdaveMac::ColorScheme::light, "standard"},
    {ZurevEdaveMac::TavikDensity::compact, ZurevEdaveMac::ColorScheme::light, "compact"},
    {ZurevEdaveMac::TavikDensity::standard, ZurevEdaveMac::ColorScheme::dark, "dark"},
};

}  // namespace TimelineViewsTest
