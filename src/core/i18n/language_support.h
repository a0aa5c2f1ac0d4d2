#pragma once

#include "core/utils/lenient_json.h"

#include <QString>
#include <QStringList>

namespace marlevo {

class SystemLanguages;

// The display languages of the interface and how one is chosen.
namespace LanguageSupport {

// "en", "zh", "es", "ar", in menu order.
const QStringList& displayLanguages();

// The code trimmed and lower-cased when it is a display language;
// otherwise defaultLanguage, unchanged.
QString normalizeDisplayLanguage(const QString& code,
                                 const QString& defaultLanguage = QStringLiteral("en"));

// The first code that, trimmed and lower-cased, is a display language;
// "en" when none is.
QString resolveDisplayLanguageFromSystemLocales(const QStringList& languageCodes);

// The language codes of the system's preferred locales ("zh-Hans-CN" gives
// "zh"), in the system's order, resolved as above; asked anew on every call.
QString defaultDisplayLanguageForCurrentPlatform(const SystemLanguages& system);

// The language's own name for fr, zh, en, es and ar (exact match); any
// other code upper-cased.
QString languageLabel(const QString& code);

// The language codes tried, in order, when content is looked up with
// fallbacks: the content language (fr) as a display language, then en when
// that is not en already. Since fr is not a display language, this is [en].
QStringList fallbackChain();

// The map's value for the first code of the fallback chain whose value,
// trimmed, is not empty (that trimmed value); otherwise the fallback as
// given. Keys are matched exactly.
QString resolveLocalizedText(const TextMap& map, const QString& fallback);

} // namespace LanguageSupport
} // namespace marlevo
