/*
 * Chooses and names the interface's display language and picks localized content text. Codes are
 * compared, after trimming and lower-casing, against the fixed list of four display languages. The
 * platform default strips each system locale down to its language code and takes the first one
 * that matches. Content lookup walks a fallback chain that is built once, on first use.
 */
#include "core/i18n/language_support.h"

#include "core/platform/system_languages.h"

#include <QRegularExpression>

namespace marlevo::LanguageSupport {

const QStringList& displayLanguages() {
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("zh"),
                                       QStringLiteral("es"), QStringLiteral("ar")};
    return languages;
}

// Only a recognized code is normalized. For example, " ZH " gives "zh", while "fr" gives
// defaultLanguage exactly as passed in, with no trimming or lower-casing of it.
QString normalizeDisplayLanguage(const QString& code, const QString& defaultLanguage) {
    const QString normalized = code.trimmed().toLower();
    return displayLanguages().contains(normalized) ? normalized : defaultLanguage;
}

QString resolveDisplayLanguageFromSystemLocales(const QStringList& languageCodes) {
    for (const QString& code : languageCodes) {
        const QString normalized = code.trimmed().toLower();
        if (displayLanguages().contains(normalized))
            return normalized;
    }
    return QStringLiteral("en");
}

QString defaultDisplayLanguageForCurrentPlatform(const SystemLanguages& system) {
    QStringList codes;
    for (const QString& locale : system.preferredLanguages()) {
        // A locale name's language code comes before its script and region.
        static const QRegularExpression separator(QStringLiteral("[-_]"));
        // The regex finds the first '-' or '_'. "zh-Hans-CN" gives end 2 and so "zh", and "pt_BR"
        // gives "pt". A locale without a separator is kept whole, and the resolver then trims and
        // lower-cases it.
        const qsizetype end = locale.indexOf(separator);
        codes.append(end < 0 ? locale : locale.left(end));
    }
    return resolveDisplayLanguageFromSystemLocales(codes);
}

QString languageLabel(const QString& code) {
    // Codes are compared exactly here, so "ZH" matches nothing and is shown as "ZH".
    if (code == u"fr")
        return QStringLiteral("Français");
    if (code == u"zh")
        return QStringLiteral("中文");
    if (code == u"en")
        return QStringLiteral("English");
    if (code == u"es")
        return QStringLiteral("Español");
    if (code == u"ar")
        return QStringLiteral("العربية");
    return code.toUpper();
}

QStringList fallbackChain() {
    static const QStringList chain = [] {
        // The content of the papers is French.
        QStringList codes{normalizeDisplayLanguage(QStringLiteral("fr"))};
        // The check keeps "en" from appearing twice when the content language resolves to "en"
        // itself.
        if (codes.constFirst() != u"en")
            codes.append(QStringLiteral("en"));
        return codes;
    }();
    return chain;
}

QString resolveLocalizedText(const TextMap& map, const QString& fallback) {
    if (map.isEmpty())
        return fallback;
    for (const QString& code : fallbackChain()) {
        // find gives a pointer to the stored value, or null when the code is absent. A value that
        // is only whitespace is skipped, so a later code in the chain can still supply the text.
        const QString* value = map.find(code);
        if (value == nullptr)
            continue;
        QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fallback;
}

} // namespace marlevo::LanguageSupport
