#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace marlevo {

// Rejects content translations that are written in the wrong script or cut
// short, so that a screen shows its own "unavailable" text instead of a
// broken translation. Stateless; every text is measured in Unicode code
// points.
class LocalizedContentGuard {
public:
    LocalizedContentGuard() = delete;

    // The translation trimmed; empty when it is blank, in the wrong
    // language for `code`, or severely truncated against `source`.
    static QString sanitizeLineTranslation(const QString& translation, const QString& code,
                                           const QString& source);

    // Whether a translation for `code` (trimmed and lower-cased) is mostly
    // in another script: Latin letters in a zh or ar text, Chinese or Arabic
    // characters in an en or es text. Never for other codes or a blank text.
    static bool looksWrongLanguage(const QString& text, const QString& code);

    // Whether a translation is far shorter than a source of at least 120
    // code points and two sentence breaks: below 22 % of it for zh, 24 % for
    // ar and 30 % for any other code.
    static bool looksSeverelyTruncated(const QString& code, const QString& source,
                                       const QString& translation);

    // The character classes the guard counts. Each is compiled once, on
    // first use, and matches exactly one character.
    static const QRegularExpression& _sentenceBreakRegex(); // [.!?;。！？；]
    static const QRegularExpression& _latinRegex();         // [A-Za-zÀ-ÖØ-öø-ÿ]
    static const QRegularExpression& _arabicRegex();        // [\u0600-\u06FF]
    static const QRegularExpression& _cjkRegex();           // [\u4E00-\u9FFF]

    // The number of non-overlapping matches of the pattern in the text.
    static qsizetype _countMatches(const QRegularExpression& pattern, QStringView text);

    // Everything the guard measures of one text, in one pass.
    struct ClassCounts {
        qsizetype sentenceBreaks = 0; // matches of _sentenceBreakRegex
        qsizetype latin = 0;          // matches of _latinRegex
        qsizetype arabic = 0;         // matches of _arabicRegex
        qsizetype cjk = 0;            // matches of _cjkRegex
        qsizetype codePoints = 0;     // a lone surrogate counts as one

        friend bool operator==(const ClassCounts&, const ClassCounts&) = default;
    };
    // The same numbers as _countMatches of each pattern (and the number of
    // code points), computed by one loop over the text instead of four
    // regular-expression scans.
    static ClassCounts _countClasses(QStringView text);
};

} // namespace marlevo
