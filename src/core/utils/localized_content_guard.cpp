#include "core/utils/localized_content_guard.h"

#include <array>

namespace marlevo {

namespace {

// The display language a decision is made for (code trimmed and lower-cased).
enum class GuardLanguage { zh, ar, enOrEs, other };

GuardLanguage guardLanguage(const QString& code) {
    // Both calls hand back the same shared text when nothing changes, so a
    // code that is already normalised costs no allocation.
    const QString c = code.trimmed().toLower();
    if (c == u"zh")
        return GuardLanguage::zh;
    if (c == u"ar")
        return GuardLanguage::ar;
    if (c == u"en" || c == u"es")
        return GuardLanguage::enOrEs;
    return GuardLanguage::other;
}

bool wrongLanguage(const LocalizedContentGuard::ClassCounts& counts, GuardLanguage language) {
    const qsizetype c = counts.cjk;
    const qsizetype a = counts.arabic;
    const qsizetype l = counts.latin;
    const double latin = static_cast<double>(l);
    switch (language) {
    case GuardLanguage::zh:
        return (c == 0 && l >= 8) || (c <= 2 && l >= 22) ||
               (c > 0 && latin > 1.35 * static_cast<double>(c) + 40.0);
    case GuardLanguage::ar:
        return (a == 0 && l >= 8) || (a <= 2 && l >= 18) ||
               (a > 0 && latin > 1.4 * static_cast<double>(a) + 36.0);
    case GuardLanguage::enOrEs: {
        const double n = static_cast<double>(counts.codePoints);
        const double cjkShare = n == 0.0 ? 0.0 : static_cast<double>(c) / n;
        const double arabicShare = n == 0.0 ? 0.0 : static_cast<double>(a) / n;
        return (c >= 3 && cjkShare >= 0.12) || (a >= 3 && arabicShare >= 0.12);
    }
    case GuardLanguage::other:
        return false;
    }
    return false;
}

double minimumShare(GuardLanguage language) {
    switch (language) {
    case GuardLanguage::zh:
        return 0.22;
    case GuardLanguage::ar:
        return 0.24;
    case GuardLanguage::enOrEs:
    case GuardLanguage::other:
        return 0.3;
    }
    return 0.3;
}

constexpr qsizetype kMinimumSourceCodePoints = 120;

// Both texts trimmed and not empty; translationCodePoints is T.
bool severelyTruncated(GuardLanguage language, QStringView source,
                       qsizetype translationCodePoints) {
    const double share = minimumShare(language);
    const double t = static_cast<double>(translationCodePoints);
    // A text has at most as many code points as UTF-16 units, so a source
    // that is short in units, or a translation long enough against the
    // source's units, needs no scan.
    if (source.size() < kMinimumSourceCodePoints ||
        t >= static_cast<double>(source.size()) * share) {
        return false;
    }
    const LocalizedContentGuard::ClassCounts counts = LocalizedContentGuard::_countClasses(source);
    if (counts.sentenceBreaks <= 1 || counts.codePoints < kMinimumSourceCodePoints)
        return false;
    return t < static_cast<double>(counts.codePoints) * share;
}

qsizetype codePointCount(QStringView text) {
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    return text.size() - pairs;
}

// Classes of the code units below U+0100, as _sentenceBreakRegex and
// _latinRegex define them.
enum : quint8 { kBreakBit = 1, kLatinBit = 2 };

constexpr std::array<quint8, 256> kLatin1Classes = [] {
    std::array<quint8, 256> table{};
    for (char16_t u : {u'.', u'!', u'?', u';'})
        table[u] = kBreakBit;
    for (int u = 0; u < 256; ++u) {
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u <= 0xD6) ||
            (u >= 0xD8 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFF)) {
            table[static_cast<size_t>(u)] = kLatinBit;
        }
    }
    return table;
}();

} // namespace

const QRegularExpression& LocalizedContentGuard::_sentenceBreakRegex() {
    static const QRegularExpression re(QStringLiteral("[.!?;。！？；]"));
    return re;
}

const QRegularExpression& LocalizedContentGuard::_latinRegex() {
    static const QRegularExpression re(QStringLiteral("[A-Za-zÀ-ÖØ-öø-ÿ]"));
    return re;
}

const QRegularExpression& LocalizedContentGuard::_arabicRegex() {
    static const QRegularExpression re(QStringLiteral("[\u0600-\u06FF]"));
    return re;
}

const QRegularExpression& LocalizedContentGuard::_cjkRegex() {
    static const QRegularExpression re(QStringLiteral("[\u4E00-\u9FFF]"));
    return re;
}

qsizetype LocalizedContentGuard::_countMatches(const QRegularExpression& pattern,
                                               QStringView text) {
    qsizetype count = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// This loop implements the four patterns above: every class lies in the
// Basic Multilingual Plane, so on valid UTF-16 each pattern matches exactly
// the code units in its ranges and never a surrogate. The test of the guard
// checks the loop against the patterns for every code point. Text with a
// lone surrogate is not valid UTF-16, which the regular-expression engine
// refuses to match in; for it the patterns themselves give the counts.
LocalizedContentGuard::ClassCounts LocalizedContentGuard::_countClasses(QStringView text) {
    ClassCounts counts;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype pairs = 0;
    bool loneSurrogate = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u < 0x100) {
            const quint8 classes = kLatin1Classes[u];
            counts.sentenceBreaks += classes & kBreakBit;
            counts.latin += classes >> 1;
        } else if (u >= 0x4E00 && u <= 0x9FFF) {
            ++counts.cjk;
        } else if (u >= 0x0600 && u <= 0x06FF) {
            ++counts.arabic;
        } else if (u == 0x3002 || u == 0xFF01 || u == 0xFF1F || u == 0xFF1B) {
            ++counts.sentenceBreaks;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size &&
                   QChar::isLowSurrogate(units[i + 1])) {
            ++pairs;
            ++i;
        } else if (QChar::isSurrogate(u)) {
            loneSurrogate = true;
        }
    }
    counts.codePoints = size - pairs;
    if (loneSurrogate) {
        counts.sentenceBreaks = _countMatches(_sentenceBreakRegex(), text);
        counts.latin = _countMatches(_latinRegex(), text);
        counts.arabic = _countMatches(_arabicRegex(), text);
        counts.cjk = _countMatches(_cjkRegex(), text);
    }
    return counts;
}

bool LocalizedContentGuard::looksWrongLanguage(const QString& text, const QString& code) {
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return false;
    const GuardLanguage language = guardLanguage(code);
    if (language == GuardLanguage::other)
        return false;
    return wrongLanguage(_countClasses(trimmed), language);
}

bool LocalizedContentGuard::looksSeverelyTruncated(const QString& code, const QString& source,
                                                   const QString& translation) {
    const QStringView s = QStringView(source).trimmed();
    const QStringView t = QStringView(translation).trimmed();
    if (s.isEmpty() || t.isEmpty())
        return false;
    return severelyTruncated(guardLanguage(code), s, codePointCount(t));
}

QString LocalizedContentGuard::sanitizeLineTranslation(const QString& translation,
                                                       const QString& code, const QString& source) {
    QString trimmed = translation.trimmed();
    if (trimmed.isEmpty())
        return {};
    const GuardLanguage language = guardLanguage(code);
    qsizetype codePoints = 0;
    if (language == GuardLanguage::other) {
        codePoints = codePointCount(trimmed);
    } else {
        const ClassCounts counts = _countClasses(trimmed);
        if (wrongLanguage(counts, language))
            return {};
        codePoints = counts.codePoints;
    }
    const QStringView s = QStringView(source).trimmed();
    if (!s.isEmpty() && severelyTruncated(language, s, codePoints))
        return {};
    return trimmed;
}

} // namespace marlevo
