/*
 * Supplies the single light ColorScheme and a lookup from a colour's name to its member. The
 * scheme is a function-local static built on first use and shared by reference. The app theme
 * reads it for the palette and tone colours, and the style sheet builder resolves @name@ tokens
 * through colorRole.
 */
#include "presentation/theme/color_scheme.h"

#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

// The scheme is built once on the first call and lives until the program ends, so callers may keep
// the returned reference. The designated initializers must follow the member declaration order of
// ColorScheme, or the code will not compile.
const ColorScheme& lightColorScheme() {
    // Generated once from the seed colour 0xFF005B8F by the tonal-spot scheme.
    static const ColorScheme scheme{
        .primary = QColor::fromRgb(0xFF2F628C),
        .onPrimary = QColor::fromRgb(0xFFFFFFFF),
        .primaryContainer = QColor::fromRgb(0xFFCEE5FF),
        .onPrimaryContainer = QColor::fromRgb(0xFF0E4A73),
        .secondary = QColor::fromRgb(0xFF51606F),
        .onSecondary = QColor::fromRgb(0xFFFFFFFF),
        .secondaryContainer = QColor::fromRgb(0xFFD5E4F7),
        .onSecondaryContainer = QColor::fromRgb(0xFF3A4857),
        .tertiary = QColor::fromRgb(0xFF68587A),
        .onTertiary = QColor::fromRgb(0xFFFFFFFF),
        .tertiaryContainer = QColor::fromRgb(0xFFEEDBFF),
        .onTertiaryContainer = QColor::fromRgb(0xFF504061),
        .error = QColor::fromRgb(0xFFBA1A1A),
        .onError = QColor::fromRgb(0xFFFFFFFF),
        .errorContainer = QColor::fromRgb(0xFFFFDAD6),
        .onErrorContainer = QColor::fromRgb(0xFF93000A),
        .background = QColor::fromRgb(0xFFF7F9FF),
        .onBackground = QColor::fromRgb(0xFF181C20),
        .surface = QColor::fromRgb(0xFFF7F9FF),
        .onSurface = QColor::fromRgb(0xFF181C20),
        .surfaceVariant = QColor::fromRgb(0xFFDEE3EB),
        .onSurfaceVariant = QColor::fromRgb(0xFF42474E),
        .outline = QColor::fromRgb(0xFF72777F),
        .outlineVariant = QColor::fromRgb(0xFFC2C7CF),
        .shadow = QColor::fromRgb(0xFF000000),
        .scrim = QColor::fromRgb(0xFF000000),
        .inverseSurface = QColor::fromRgb(0xFF2D3135),
        .inverseOnSurface = QColor::fromRgb(0xFFEFF1F6),
        .inversePrimary = QColor::fromRgb(0xFF9BCBFB),
        .surfaceDim = QColor::fromRgb(0xFFD8DAE0),
        .surfaceBright = QColor::fromRgb(0xFFF7F9FF),
        .surfaceContainerLowest = QColor::fromRgb(0xFFFFFFFF),
        .surfaceContainerLow = QColor::fromRgb(0xFFF1F3F9),
        .surfaceContainer = QColor::fromRgb(0xFFECEEF3),
        .surfaceContainerHigh = QColor::fromRgb(0xFFE6E8EE),
        .surfaceContainerHighest = QColor::fromRgb(0xFFE0E2E8),
    };
    return scheme;
}

// Uses pointers to members, so one table can read any ColorScheme passed in, not only the light
// one. Matching is exact and case-sensitive; for instance "Primary" finds nothing.
std::optional<QColor> colorRole(const ColorScheme& scheme, QStringView name) {
    struct Role {
        QString name;
        QColor ColorScheme::*member;
    };
    // Built once. Each colour set in the light scheme's initializer has a row here; a member added
    // without a row cannot be named in a sheet token, and sheetColor will assert on it.
    static const Role roles[] = {
        {u"primary"_s, &ColorScheme::primary},
        {u"onPrimary"_s, &ColorScheme::onPrimary},
        {u"primaryContainer"_s, &ColorScheme::primaryContainer},
        {u"onPrimaryContainer"_s, &ColorScheme::onPrimaryContainer},
        {u"secondary"_s, &ColorScheme::secondary},
        {u"onSecondary"_s, &ColorScheme::onSecondary},
        {u"secondaryContainer"_s, &ColorScheme::secondaryContainer},
        {u"onSecondaryContainer"_s, &ColorScheme::onSecondaryContainer},
        {u"tertiary"_s, &ColorScheme::tertiary},
        {u"onTertiary"_s, &ColorScheme::onTertiary},
        {u"tertiaryContainer"_s, &ColorScheme::tertiaryContainer},
        {u"onTertiaryContainer"_s, &ColorScheme::onTertiaryContainer},
        {u"error"_s, &ColorScheme::error},
        {u"onError"_s, &ColorScheme::onError},
        {u"errorContainer"_s, &ColorScheme::errorContainer},
        {u"onErrorContainer"_s, &ColorScheme::onErrorContainer},
        {u"background"_s, &ColorScheme::background},
        {u"onBackground"_s, &ColorScheme::onBackground},
        {u"surface"_s, &ColorScheme::surface},
        {u"onSurface"_s, &ColorScheme::onSurface},
        {u"surfaceVariant"_s, &ColorScheme::surfaceVariant},
        {u"onSurfaceVariant"_s, &ColorScheme::onSurfaceVariant},
        {u"outline"_s, &ColorScheme::outline},
        {u"outlineVariant"_s, &ColorScheme::outlineVariant},
        {u"shadow"_s, &ColorScheme::shadow},
        {u"scrim"_s, &ColorScheme::scrim},
        {u"inverseSurface"_s, &ColorScheme::inverseSurface},
        {u"inverseOnSurface"_s, &ColorScheme::inverseOnSurface},
        {u"inversePrimary"_s, &ColorScheme::inversePrimary},
        {u"surfaceDim"_s, &ColorScheme::surfaceDim},
        {u"surfaceBright"_s, &ColorScheme::surfaceBright},
        {u"surfaceContainerLowest"_s, &ColorScheme::surfaceContainerLowest},
        {u"surfaceContainerLow"_s, &ColorScheme::surfaceContainerLow},
        {u"surfaceContainer"_s, &ColorScheme::surfaceContainer},
        {u"surfaceContainerHigh"_s, &ColorScheme::surfaceContainerHigh},
        {u"surfaceContainerHighest"_s, &ColorScheme::surfaceContainerHighest},
    };
    // Linear search through the table; the names are distinct, so their order does not change the
    // result.
    for (const Role& role : roles) {
        if (role.name == name)
            return scheme.*role.member;
    }
    // No row matched the name; sheetColor passes this nullopt on, and buildStyleSheet asserts on
    // it.
    return std::nullopt;
}

} // namespace marlevo
