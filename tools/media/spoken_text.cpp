/*
 * Rewrites a French transcript line into the text handed to the speech synthesiser: the leading
 * dialogue dash is removed, the lexicon's respellings are applied, abbreviations are written out,
 * and every kind of number becomes words. spokenText runs a fixed chain of passes, each a
 * regular-expression rewrite built on replaceMatches. Their order matters: phone numbers, prices,
 * percentages, clock times, dates and ordinals consume their digits before sayNumbers reads any
 * remaining digit run as a plain cardinal. frenchNumber and frenchOrdinal build words from the
 * kSmall and kTens tables by splitting a number into millions, thousands and a rest below 1000.
 * Lexicon parses "word = respelling" lines, and every failure surfaces as a ToolError.
 */
#include "spoken_text.h"

#include "media_question.h"

#include <QFile>
#include <QRegularExpression>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace marlevo::media {

namespace {

// Nine digits at most, which agrees with integerOf refusing digit strings longer than nine
// characters.
constexpr qint64 kLargestNumber = 999'999'999;

// Indexed directly by value: it supplies 0..16, the units of larger numbers, and the hundreds
// digit 2..9 in below1000.
const std::array<QStringView, 17> kSmall{
    u"zéro", u"un",  u"deux", u"trois", u"quatre", u"cinq",     u"six",    u"sept", u"huit",
    u"neuf", u"dix", u"onze", u"douze", u"treize", u"quatorze", u"quinze", u"seize"};
// Indexed by the tens digit 1..6, with index 0 unused; the seventies and the eighties and nineties
// are built from "soixante" and "quatre-vingt" in below100 instead.
const std::array<QStringView, 7> kTens{u"",         u"dix",       u"vingt",   u"trente",
                                       u"quarante", u"cinquante", u"soixante"};
// Indexed by month - 1; sayDates checks that the month is in 1..12 before indexing.
const std::array<QStringView, 12> kMonths{u"janvier",   u"février", u"mars",     u"avril",
                                          u"mai",       u"juin",    u"juillet",  u"août",
                                          u"septembre", u"octobre", u"novembre", u"décembre"};

// Nouns a count in front of agrees with: "vingt et une personnes".
bool isFeminineNoun(const QString& word) {
    // Holds only lowercase forms; followedByFeminineNoun lowercases the word before the lookup, so
    // "Heures" is found as well.
    static const QStringList nouns{
        u"heure"_s,  u"heures"_s,   u"minute"_s,    u"minutes"_s, u"seconde"_s,  u"secondes"_s,
        u"fois"_s,   u"personne"_s, u"personnes"_s, u"semaine"_s, u"semaines"_s, u"nuit"_s,
        u"nuits"_s,  u"année"_s,    u"années"_s,    u"journée"_s, u"journées"_s, u"place"_s,
        u"places"_s, u"page"_s,     u"pages"_s,     u"étoile"_s,  u"étoiles"_s};
    return nouns.contains(word);
}

// An integer with optional thousands groups ("1 200", "48 217") and its
// decimal part after a comma.
const QString kNumber = u"(?<![\\d,])(\\d{1,3}(?:[ \\x{00A0}\\x{202F}]\\d{3})+|\\d+)"
                        u"(?:,(\\d+))?"_s;

// Every expression gets Unicode properties, so \p{L}, \s and \d cover accented letters and
// no-break spaces. Matching is case-insensitive only for prices and lexicon words.
QRegularExpression pattern(const QString& text, bool caseInsensitive = false) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(text, options);
}

QRegularExpression pattern(QStringView text, bool caseInsensitive = false) {
    return pattern(text.toString(), caseInsensitive);
}

// Unlike QString::replace, the callback computes each replacement from its own match. Unmatched
// stretches are copied through unchanged: in "a 12 b" with a match on "12", the result is "a " +
// replacement(match) + " b". An exception thrown by the callback leaves this function.
template <typename Replacement>
QString replaceMatches(const QString& text, const QRegularExpression& expression,
                       Replacement replacement) {
    QString result;
    qsizetype done = 0;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += replacement(match);
        done = match.capturedEnd();
    }
    result += QStringView(text).mid(done);
    return result;
}

// Strips the three separators that kNumber accepts between thousands groups, so "48 217" becomes
// 48217. A digit string longer than nine characters throws here, before frenchNumber's range check
// is reached.
qint64 integerOf(const QString& digits) {
    QString plain = digits;
    plain.remove(u' ').remove(QChar(0x00A0)).remove(QChar(0x202F));
    if (plain.size() > 9)
        throw ToolError{u"the number "_s + digits + u" is too large to be read out"_s};
    return plain.toLongLong();
}

// Works on 0..99. Values 0..16 come from the table and 17..19 are "dix-" plus 7..9. The seventies
// recurse on 10..19 ("soixante-dix-sept"), with 71 alone taking "et". Eighties and nineties are
// "quatre-vingt-" plus 1..19, so 81 is "quatre-vingt-un" with no "et" and 91 is
// "quatre-vingt-onze". Plain 80 ends in s only when final.
QString below100(int number, bool final) {
    if (number < 17)
        return kSmall[size_t(number)].toString();
    if (number < 20)
        return u"dix-"_s + kSmall[size_t(number - 10)];
    const int tens = number / 10;
    const int unit = number % 10;
    if (tens == 7)
        return number == 71 ? u"soixante et onze"_s : u"soixante-"_s + below100(number - 60, final);
    if (tens >= 8) {
        if (number == 80)
            return final ? u"quatre-vingts"_s : u"quatre-vingt"_s;
        return u"quatre-vingt-"_s + below100(number - 80, final);
    }
    const QString word = kTens[size_t(tens)].toString();
    if (unit == 0)
        return word;
    if (unit == 1)
        return word + u" et un"_s;
    return word + u'-' + kSmall[size_t(unit)];
}

// 1..999; final: nothing follows but a noun ("deux cents", "quatre-vingts
// millions"), which is not the case before "mille".
QString below1000(int number, bool final) {
    // Example: 200 final gives "deux cents", but 200 not final gives "deux cent", as in "deux cent
    // mille". 180 gives "cent quatre-vingts". A hundreds digit of 1 is plain "cent", never "un
    // cent".
    const int hundreds = number / 100;
    const int rest = number % 100;
    QString words;
    if (hundreds == 1)
        words = u"cent"_s;
    else if (hundreds > 1)
        words = kSmall[size_t(hundreds)] + u" cent"_s + (rest == 0 && final ? u"s"_s : QString());
    if (rest > 0) {
        if (!words.isEmpty())
            words += u' ';
        words += below100(rest, final);
    }
    return words;
}

// "04" -> "zéro quatre": the leading zeros one by one, then the number.
QString digitsSaid(const QString& digits) {
    // The loop stops one character before the end, so at least one digit is left for frenchNumber.
    // "04" becomes "zéro quatre" and "00" becomes "zéro zéro". "60" has no leading zero and
    // becomes "soixante".
    QString words;
    qsizetype i = 0;
    while (i < digits.size() - 1 && digits[i] == u'0') {
        words += u"zéro "_s;
        ++i;
    }
    return words + frenchNumber(digits.mid(i).toLongLong());
}

// The feminine form is used only without decimals: "21 heures" becomes "vingt et une heures",
// while "21,5" stays "vingt et un virgule cinq". Decimals keep their leading zeros, so "3,05"
// becomes "trois virgule zéro cinq".
QString decimalSaid(const QString& integerPart, const QString& decimals, bool feminine) {
    QString words = frenchNumber(integerOf(integerPart), feminine && decimals.isEmpty());
    if (!decimals.isEmpty()) {
        if (decimals.size() > 9)
            throw ToolError{u"the number "_s + integerPart + u',' + decimals +
                            u" has too many decimals to be read out"_s};
        words += u" virgule "_s + digitsSaid(decimals);
    }
    return words;
}

// At least one whitespace character must separate the number from the word, so "21heures" stays
// masculine. end is an offset into the same text the match came from.
bool followedByFeminineNoun(const QString& text, qsizetype end) {
    static const QRegularExpression nextWord(u"^\\s+(\\p{L}+)"_s,
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = nextWord.match(QStringView(text).mid(end));
    return match.hasMatch() && isFeminineNoun(match.captured(1).toLower());
}

// A letter worth less than the one after it is subtracted. "XIV" gives 10 - 1 + 5 = 14. A
// malformed "IIX" also gives 1 - 1 + 10 = 10; sayOrdinals rejects it because romanNumeral(10) is
// "X".
int romanValue(const QString& roman) {
    static const QString letters = u"IVXLCDM"_s;
    static const std::array<int, 7> values{1, 5, 10, 50, 100, 500, 1000};
    int total = 0;
    for (qsizetype i = 0; i < roman.size(); ++i) {
        const int value = values[size_t(letters.indexOf(roman[i]))];
        const bool subtract =
            i + 1 < roman.size() && values[size_t(letters.indexOf(roman[i + 1]))] > value;
        total += subtract ? -value : value;
    }
    return total;
}

// Builds the greedy canonical numeral, which is then compared with the matched text in a
// round-trip check.
QString romanNumeral(int number) {
    static const std::array<std::pair<int, QStringView>, 13> steps{{{1000, u"M"},
                                                                    {900, u"CM"},
                                                                    {500, u"D"},
                                                                    {400, u"CD"},
                                                                    {100, u"C"},
                                                                    {90, u"XC"},
                                                                    {50, u"L"},
                                                                    {40, u"XL"},
                                                                    {10, u"X"},
                                                                    {9, u"IX"},
                                                                    {5, u"V"},
                                                                    {4, u"IV"},
                                                                    {1, u"I"}}};
    QString roman;
    for (const auto& [value, letters] : steps) {
        for (; number >= value; number -= value)
            roman += letters;
    }
    return roman;
}

// "M." -> "monsieur", "n°" -> "numéro", "p. ex." -> "par exemple".
QString expandAbbreviations(QString text) {
    struct Abbreviation {
        QRegularExpression expression;
        QString replacement;
    };
    // Built once. The (?<!\p{L}) lookbehind stops a match inside a longer word. Titles are written
    // out only before a capitalised name (or, for "M.", before "et Mme"), so a sentence-final "M."
    // or a lowercase "dr" is left alone. "Dr", "Pr", "St" and "Ste" are accepted with or without
    // the full stop.
    static const QList<Abbreviation> abbreviations{
        {pattern(u"(?<!\\p{L})MM\\.(?=\\s+\\p{Lu})"), u"messieurs"_s},
        {pattern(u"(?<!\\p{L})M\\.(?=\\s+(?:\\p{Lu}|et\\s+Mme))"), u"monsieur"_s},
        {pattern(u"(?<!\\p{L})Mmes(?!\\p{L})"), u"mesdames"_s},
        {pattern(u"(?<!\\p{L})Mme(?!\\p{L})"), u"madame"_s},
        {pattern(u"(?<!\\p{L})Mlles(?!\\p{L})"), u"mesdemoiselles"_s},
        {pattern(u"(?<!\\p{L})Mlle(?!\\p{L})"), u"mademoiselle"_s},
        {pattern(u"(?<!\\p{L})Dr\\.?(?=\\s+\\p{Lu})"), u"docteur"_s},
        {pattern(u"(?<!\\p{L})Pr\\.?(?=\\s+\\p{Lu})"), u"professeur"_s},
        {pattern(u"(?<!\\p{L})Ste\\.?(?=[\\s-]+\\p{Lu})"), u"sainte"_s},
        {pattern(u"(?<!\\p{L})St\\.?(?=[\\s-]+\\p{Lu})"), u"saint"_s},
        {pattern(u"(?<!\\p{L})[nN][°º]\\s*"), u"numéro "_s},
        {pattern(u"(?<!\\p{L})p\\.\\s?ex\\."), u"par exemple"_s},
        {pattern(u"(?<!\\p{L})c\\.-à-d\\."), u"c'est-à-dire"_s},
        {pattern(u"(?<!\\p{L})env\\.(?=\\s+\\d)"), u"environ"_s},
    };
    // Each abbreviation is applied to the whole text in turn, in list order.
    for (const Abbreviation& abbreviation : abbreviations)
        text.replace(abbreviation.expression, abbreviation.replacement);
    // "etc." keeps its full stop when it ends the sentence.
    static const QRegularExpression etc = pattern(u"(?<!\\p{L})etc\\.(?=(\\s+\\p{Lu}|\\s*$))?");
    // The lookahead is optional. When it holds, capture 1 is set, because "etc." is followed by a
    // capitalised word or ends the text, and the full stop is kept. Otherwise the match still
    // succeeds, and the full stop is dropped inside the sentence.
    return replaceMatches(text, etc, [](const QRegularExpressionMatch& match) -> QString {
        return match.hasCaptured(1) ? u"et cetera."_s : u"et cetera"_s;
    });
}

// Matches ten digits starting with 0 in five pairs, separated by spaces, dots or no-break spaces.
// Each pair is read on its own and pairs are joined by commas: "04 72 18 35 60" becomes "zéro
// quatre, soixante-douze, dix-huit, trente-cinq, soixante". This pass runs before sayNumbers,
// which would otherwise read "72 183" as thousands.
QString sayPhoneNumbers(const QString& text) {
    // "04 72 18 35 60": said in pairs.
    static const QRegularExpression phone =
        pattern(u"(?<![\\d,])0\\d(?:[ .\\x{00A0}]\\d{2}){4}(?![\\d,])");
    return replaceMatches(text, phone, [](const QRegularExpressionMatch& match) -> QString {
        static const QRegularExpression separator(u"[ .\\x{00A0}]"_s);
        QStringList pairs;
        for (const QString& pair : match.captured().split(separator))
            pairs.append(digitsSaid(pair));
        return pairs.join(u", "_s);
    });
}

// Case-insensitive, so "EUROS" also matches. One decimal digit counts as tens of cents: "3,4 €"
// becomes "trois euros quarante". Zero units with cents gives "cinquante centimes". A whole number
// of millions takes "d'": "2 000 000 €" becomes "deux millions d'euros". Zero cents adds nothing,
// and "0 €" becomes "zéro euro".
QString sayPrices(const QString& text) {
    static const QRegularExpression price =
        pattern(kNumber + u"\\s?(€|\\$|euros?(?!\\p{L})|dollars?(?!\\p{L}))"_s, true);
    return replaceMatches(text, price, [](const QRegularExpressionMatch& match) -> QString {
        const qint64 units = integerOf(match.captured(1));
        QString centsText = match.captured(2);
        if (centsText.size() > 2)
            throw ToolError{u"the price "_s + match.captured() + u" has more than two decimals"_s};
        if (centsText.size() == 1)
            centsText += u'0';
        const int cents = centsText.toInt();
        const QString symbol = match.captured(3).toLower();
        const bool dollars = symbol == u"$" || symbol.startsWith(u'd');
        const QString unit = dollars ? u"dollar"_s : u"euro"_s;
        if (units == 0 && cents > 0)
            return frenchNumber(cents) + (dollars ? u" cent"_s : u" centime"_s) +
                   (cents > 1 ? u"s"_s : QString());
        QString words = frenchNumber(units);
        if (units % 1'000'000 == 0 && units > 0)
            words += u" d'"_s + unit + u's';
        else
            words += u' ' + unit + (units > 1 ? u"s"_s : QString());
        if (cents > 0)
            words += u' ' + frenchNumber(cents);
        return words;
    });
}

// Never feminine: "12,5 %" becomes "douze virgule cinq pour cent".
QString sayPercentages(const QString& text) {
    static const QRegularExpression percent = pattern(kNumber + u"\\s?%"_s);
    return replaceMatches(text, percent, [](const QRegularExpressionMatch& match) -> QString {
        return decimalSaid(match.captured(1), match.captured(2), false) + u" pour cent"_s;
    });
}

// Both hours and minutes agree with feminine "heures" and "minutes": "21 h 31" becomes "vingt et
// une heures trente et une". 0 becomes "minuit", 12 becomes "douze heures" and 24 becomes
// "vingt-quatre heures".
QString hoursSaid(int hours, int minutes) {
    QString words = hours == 0   ? u"minuit"_s
                    : hours == 1 ? u"une heure"_s
                                 : frenchNumber(hours, true) + u" heures"_s;
    if (minutes > 0)
        words += u' ' + frenchNumber(minutes, true);
    return words;
}

// Two forms are accepted: "h" with optional two-digit minutes, or a colon with exactly two digits.
// The lookahead after the "h" form keeps "3 heures" from matching. Missing minutes read as 0. An
// hour above 24 or minutes above 59 are returned unchanged, so sayNumbers later reads those digits
// as plain numbers.
QString sayTimes(const QString& text) {
    // "19 h 30", "8h15", "20 h", "18:40".
    static const QRegularExpression clock = pattern(
        u"(?<![\\d,:])(\\d{1,2})(?:\\s?h(?:\\s?(\\d{2}))?(?![\\p{L}\\d])|:(\\d{2})(?![\\d:]))");
    return replaceMatches(text, clock, [](const QRegularExpressionMatch& match) -> QString {
        const int hours = match.captured(1).toInt();
        const QString minutesText = match.hasCaptured(2) ? match.captured(2) : match.captured(3);
        const int minutes = minutesText.toInt();
        if (hours > 24 || minutes > 59)
            return match.captured();
        return hoursSaid(hours, minutes);
    });
}

QString dayOfMonth(int day) {
    return day == 1 ? u"premier"_s : frenchNumber(day);
}

// An optional four-digit year is read as a cardinal: "3/10/2026" becomes "trois octobre deux mille
// vingt-six". A day outside 1..31 or a month outside 1..12 leaves the text as written.
QString sayDates(const QString& text) {
    // "le 3/10", "le 3/10/2026".
    static const QRegularExpression date =
        pattern(u"(?<![\\d/,])(\\d{1,2})/(\\d{1,2})(?:/(\\d{4}))?(?![\\d/])");
    return replaceMatches(text, date, [](const QRegularExpressionMatch& match) -> QString {
        const int day = match.captured(1).toInt();
        const int month = match.captured(2).toInt();
        if (day < 1 || day > 31 || month < 1 || month > 12)
            return match.captured();
        QString words = dayOfMonth(day) + u' ' + kMonths[size_t(month - 1)];
        if (match.hasCaptured(3))
            words += u' ' + frenchNumber(match.captured(3).toInt());
        return words;
    });
}

// The suffix decides gender and number: "re", "ère" and "nde" are feminine, and a final s is
// plural. "1res" becomes "premières", "3es" becomes "troisièmes", and "2nd" or "2nde" becomes
// "second" or "seconde", while "2e" becomes "deuxième".
QString ordinalSaid(qint64 number, const QString& suffix) {
    const bool plural = suffix.endsWith(u's');
    const bool feminine =
        suffix.startsWith(u'r') || suffix.startsWith(u"èr"_s) || suffix.startsWith(u"nde"_s);
    QString words;
    if (number == 2 && suffix.startsWith(u'n'))
        words = feminine ? u"seconde"_s : u"second"_s;
    else
        words = frenchOrdinal(number, feminine);
    return plural ? words + u's' : words;
}

// The closing lookahead forces the suffix to end the word, so backtracking through the alternation
// settles on the full suffix, for example "ères" rather than "e".
QString sayOrdinals(const QString& text) {
    static const QRegularExpression arabic = pattern(
        u"(?<![\\d,])(\\d+)(ers|er|res|re|ères|ère|es|e|èmes|ème|ndes|nde|nds|nd)(?![\\p{L}\\d])");
    QString result =
        replaceMatches(text, arabic, [](const QRegularExpressionMatch& match) -> QString {
            return ordinalSaid(integerOf(match.captured(1)), match.captured(2));
        });
    // "XXIe siècle", "Ier": a single letter only for I, V and X, so that
    // "Le" or "De" are not taken for numbers.
    static const QRegularExpression roman =
        pattern(u"(?<![\\p{L}\\d])([IVXLCDM]{2,}|[IVX])(er|re|e|es|ème|èmes)(?![\\p{L}\\d])");
    // Rejects numerals whose value is not positive or that are not written canonically. "XXIe"
    // passes and becomes "vingt et unième".
    result = replaceMatches(result, roman, [](const QRegularExpressionMatch& match) -> QString {
        const QString numeral = match.captured(1);
        const int value = romanValue(numeral);
        if (value <= 0 || romanNumeral(value) != numeral)
            return match.captured();
        return ordinalSaid(value, match.captured(2));
    });
    return result;
}

// The final pass reads every digit run still left. In the alternation, "km/h" must come before
// "km" and "°C" before "°": the word-end lookahead accepts "/" or "C" after the shorter symbol,
// which would otherwise win. Every symbol in the expression needs an entry in the table, because
// the find_if result is dereferenced without a check.
QString sayNumbers(const QString& text) {
    struct Unit {
        QStringView symbol;
        QStringView singular;
        QStringView plural;
        bool feminine;
    };
    static const std::array<Unit, 9> units{{
        {u"km/h", u"kilomètre à l'heure", u"kilomètres à l'heure", false},
        {u"km", u"kilomètre", u"kilomètres", false},
        {u"kg", u"kilo", u"kilos", false},
        {u"cm", u"centimètre", u"centimètres", false},
        {u"mm", u"millimètre", u"millimètres", false},
        {u"m²", u"mètre carré", u"mètres carrés", false},
        {u"min", u"minute", u"minutes", true},
        {u"°C", u"degré", u"degrés", false},
        {u"°", u"degré", u"degrés", false},
    }};
    static const QRegularExpression number =
        pattern(kNumber + u"(?:\\s?(km/h|km|kg|cm|mm|m²|min|°C|°)(?![\\p{L}\\d]))?"_s);
    return replaceMatches(text, number, [&](const QRegularExpressionMatch& match) -> QString {
        const QString integerPart = match.captured(1);
        const QString decimals = match.captured(2);
        if (match.hasCaptured(3)) {
            const auto unit = std::find_if(units.cbegin(), units.cend(), [&](const Unit& u) {
                return u.symbol == match.captured(3);
            });
            // Plurality follows the integer part alone, so "1,5 km" becomes "un virgule cinq
            // kilomètre". Gender comes from the unit ("min" is feminine).
            const bool plural = integerOf(integerPart) >= 2;
            return decimalSaid(integerPart, decimals, unit->feminine) + u' ' +
                   (plural ? unit->plural : unit->singular);
        }
        // Without a unit, gender follows the next word: "21 personnes" becomes "vingt et une
        // personnes". A plain run of digits with a leading zero is read digit by digit: "007"
        // becomes "zéro zéro sept", while "0" alone is "zéro".
        const bool feminine = followedByFeminineNoun(text, match.capturedEnd());
        const bool plainDigits = !integerPart.contains(u' ') &&
                                 !integerPart.contains(QChar(0x00A0)) &&
                                 !integerPart.contains(QChar(0x202F));
        if (decimals.isEmpty() && plainDigits && integerPart.size() > 1 &&
            integerPart.front() == u'0')
            return digitsSaid(integerPart);
        return decimalSaid(integerPart, decimals, feminine);
    });
}

} // namespace

// Example: 1200 splits into thousands 1 ("mille") and a rest of 200 ("deux cents"), giving "mille
// deux cents". Thousands are not final, so 80 000 is "quatre-vingt mille", while millions are, so
// 80 000 000 is "quatre-vingts millions". The feminine form changes only a final "un": 21 000
// stays "vingt et un mille".
QString frenchNumber(qint64 number, bool feminine) {
    if (number < 0 || number > kLargestNumber)
        throw ToolError{u"the number "_s + QString::number(number) +
                        u" is outside what can be read out (0 to 999 999 999)"_s};
    if (number == 0)
        return kSmall[0].toString();
    const int millions = int(number / 1'000'000);
    const int thousands = int(number / 1000 % 1000);
    const int rest = int(number % 1000);
    QStringList parts;
    if (millions > 0)
        parts.append(below1000(millions, true) + (millions == 1 ? u" million"_s : u" millions"_s));
    if (thousands > 0)
        parts.append(thousands == 1 ? u"mille"_s : below1000(thousands, false) + u" mille"_s);
    if (rest > 0)
        parts.append(below1000(rest, true));
    QString words = parts.join(u' ');
    if (feminine && (words == u"un" || words.endsWith(u" un"_s) || words.endsWith(u"-un"_s)))
        words += u'e';
    return words;
}

// Only 1 depends on gender. Otherwise the cardinal is adjusted: "cinq" becomes "cinquième", "neuf"
// becomes "neuvième", and a plural s is dropped ("quatre-vingts" becomes "quatre-vingtième"),
// except the s of "trois". A final e is dropped ("onze" becomes "onzième", "mille" becomes
// "millième").
QString frenchOrdinal(qint64 number, bool feminine) {
    if (number == 1)
        return feminine ? u"première"_s : u"premier"_s;
    QString words = frenchNumber(number);
    if (words.endsWith(u"cinq"_s))
        return words + u"uième"_s;
    if (words.endsWith(u"neuf"_s))
        return words.chopped(1) + u"vième"_s;
    if (words.endsWith(u's') && !words.endsWith(u"trois"_s) && !words.endsWith(u"six"_s) &&
        !words.endsWith(u"deux"_s) && !words.endsWith(u"dix"_s))
        words.chop(1); // quatre-vingts, cents, millions
    if (words.endsWith(u'e'))
        words.chop(1);
    return words + u"ième"_s;
}

// Lines are numbered from 1 in errors. Text after '#' and blank lines are ignored. The line is
// split at the first '=' only, and curly apostrophes become straight ones, just as spokenText does
// before apply runs. Duplicates are compared case-insensitively, like the matching in apply. A
// line without '=' fails the check below.
Lexicon Lexicon::parse(const QString& text, const QString& source) {
    Lexicon lexicon;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype comment = line.indexOf(u'#');
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString word = line.left(equals).trimmed().replace(u'’', u'\'');
        const QString respelling = line.mid(equals + 1).trimmed().replace(u'’', u'\'');
        if (equals < 0 || word.isEmpty() || respelling.isEmpty())
            throw ToolError{source + u':' + QString::number(i + 1) +
                            u": expected \"word = respelling\", not \""_s + line + u'"'};
        const auto duplicate = std::find_if(
            lexicon.m_entries.cbegin(), lexicon.m_entries.cend(),
            [&](const Entry& entry) { return entry.word.compare(word, Qt::CaseInsensitive) == 0; });
        if (duplicate != lexicon.m_entries.cend())
            throw ToolError{source + u':' + QString::number(i + 1) + u": \""_s + word +
                            u"\" is already respelled"_s};
        lexicon.m_entries.append({word, respelling});
    }
    return lexicon;
}

// The file is decoded as UTF-8, and its path is the source named in parse's errors.
Lexicon Lexicon::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError{path + u": cannot read: "_s + file.errorString()};
    return parse(QString::fromUtf8(file.readAll()), path);
}

// Entries run in file order, each on the result of the one before, so a later entry can match
// inside an earlier respelling. The word is escaped, so its punctuation matches literally. The
// letter lookarounds demand a whole word, and the respelling is inserted exactly as written
// whatever the case of the match.
QString Lexicon::apply(const QString& text) const {
    QString result = text;
    for (const Entry& entry : m_entries) {
        const QRegularExpression word = pattern(
            u"(?<!\\p{L})"_s + QRegularExpression::escape(entry.word) + u"(?!\\p{L})"_s, true);
        result.replace(word, entry.respelling);
    }
    return result;
}

// Apostrophes are normalised before the lexicon so its entries match. The dash is removed only at
// the start of the line. The lexicon sees the text before any abbreviation or number is rewritten.
// simplified() collapses the extra spaces left by replacements such as "numéro ".
QString spokenText(const QString& line, const Lexicon& lexicon) {
    static const QRegularExpression dash = pattern(u"^\\s*[\u2014\u2013-]\\s*");
    QString text = line;
    text.replace(u'’', u'\'');
    text.remove(dash);
    text = lexicon.apply(text);
    text = expandAbbreviations(text);
    text = sayPhoneNumbers(text);
    text = sayPrices(text);
    text = sayPercentages(text);
    text = sayTimes(text);
    text = sayDates(text);
    text = sayOrdinals(text);
    text = sayNumbers(text);
    return text.simplified();
}

// A word is a run of letters with inner apostrophes or hyphens ("aujourd'hui", "quatre-vingt-un").
// Duplicates are compared with case, so "Il" and "il" are both kept.
QStringList spokenWords(const QString& spoken) {
    static const QRegularExpression word = pattern(u"\\p{L}+(?:['-]\\p{L}+)*");
    QStringList words;
    for (auto it = word.globalMatch(spoken); it.hasNext();) {
        const QString found = it.next().captured();
        if (!words.contains(found))
            words.append(found);
    }
    return words;
}

} // namespace marlevo::media
