#pragma once

#include <QColor>
#include <QRgb>
#include <QStringView>

#include <optional>

namespace marlevo {

// The seed colour of the app's light scheme.
inline constexpr QRgb kSeedColor = 0xFF005B8F;

// The colour roles of the light scheme, named as the design system names them.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor inversePrimary;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
};

// The light scheme of kSeedColor. The role values were generated once from the seed by the
// tonal-spot scheme generator and are kept here as constants.
const ColorScheme& lightColorScheme();

// The colour of a role given by its name ("primary", "surfaceContainerHigh", ...); none for
// an unknown name.
std::optional<QColor> colorRole(const ColorScheme& scheme, QStringView name);

} // namespace marlevo
