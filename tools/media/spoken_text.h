#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace marlevo::media {

// A whole number in French words, traditional spelling: "vingt et un",
// "quatre-vingts", "deux cent mille", "un million". With feminine, a final
// "un" becomes "une" ("vingt et une heures"). Throws ToolError outside
// 0..999 999 999.
QString frenchNumber(qint64 number, bool feminine = false);

// The ordinal: "premier" (or "première"), "deuxième", "vingt et unième",
// "quatre-vingtième".
QString frenchOrdinal(qint64 number, bool feminine = false);

// Respellings of the words espeak-ng would read wrong, from a text of lines
// "word = respelling" ('#' starts a comment). Words match whole and
// regardless of case.
class Lexicon {
public:
    struct Entry {
        QString word;
        QString respelling;
    };

    // Throws ToolError naming the source and the line of a malformed entry.
    static Lexicon parse(const QString& text, const QString& source);
    static Lexicon load(const QString& path);

    const QList<Entry>& entries() const { return m_entries; }
    QString apply(const QString& text) const;

private:
    QList<Entry> m_entries;
};

// The text handed to the synthesiser: without the dialogue dash, with the
// lexicon's respellings, abbreviations written out ("M." -> "monsieur") and
// every number in words the way it is said: prices ("3,40 €" -> "trois euros
// quarante"), clock times ("19 h 30"), dates ("1er", "3/10"), ordinals ("2e",
// "XXIe"), percentages, phone numbers, thousands ("1 200").
QString spokenText(const QString& line, const Lexicon& lexicon = {});

// The distinct words of a spoken text, in order of appearance, as espeak-ng
// reads them one by one (letters with inner apostrophes and hyphens).
QStringList spokenWords(const QString& spoken);

} // namespace marlevo::media
