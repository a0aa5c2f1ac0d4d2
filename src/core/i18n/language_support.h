#pragma once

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

} // namespace LanguageSupport
} // namespace marlevo
