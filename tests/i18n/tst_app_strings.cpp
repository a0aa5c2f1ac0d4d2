/*
 * Checks the UI string tables. The key list and English texts must match a tab-separated fixture,
 * and each language must cover that key list. Translations must be written in their language's
 * script, or at least differ from English, and AppStrings::text must fall back as expected. Every
 * test reads the per-language maps through mapOf, so a language with no map stops the run rather
 * than passing as an empty table. Each _data slot feeds rows to the slot of the same name.
 * kLeftOutOfSpanishAndArabic links the coverage test to the lookup rows that expect English for
 * exactly those keys.
 */
#include "core/i18n/app_strings.h"
#include "core/i18n/language_support.h"
#include "support/test_helpers.h"

#include <QSet>
#include <QtTest>

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Shown in English in Spanish and Arabic: these keys have no translation there.
const QSet<QString> kLeftOutOfSpanishAndArabic{
    u"global_wrongbook_qualified_rule"_s,
    u"remove_from_wrongbook"_s,
    u"removed_from_wrongbook"_s,
    u"wrongbook_question_badge"_s,
};

// Keys whose translation may legitimately carry no letter of its language's
// script, or equal the English text (a bare product name or number format).
// None today; add a key here only with such a text.
const QSet<QString> kLanguageNeutral{};

// Returns the map AppStrings holds for a language code. qFatal aborts the whole test binary
// instead of failing one row, since a null map means the language under test has no table at all.
const QHash<QString, QString>& mapOf(const QString& language) {
    const QHash<QString, QString>* map = AppStrings::mapFor(language);
    if (map == nullptr)
        qFatal("no string map for %s", qPrintable(language));
    return *map;
}

// Returns true as soon as one UTF-16 unit belongs to the script, and false for an empty text.
// Units are checked one by one, so characters outside the BMP are seen as two surrogates, not by
// their script.
bool hasScript(const QString& text, QChar::Script script) {
    for (const QChar c : text) {
        if (c.script() == script)
            return true;
    }
    return false;
}

} // namespace

class TestAppStrings : public QObject {
    Q_OBJECT

private slots:
    void tableOrderAndReferenceTexts();
    void everyLanguageCoversTheTable_data();
    void everyLanguageCoversTheTable();
    void translationsAreWrittenInTheirLanguage_data();
    void translationsAreWrittenInTheirLanguage();
    void lookupFallback_data();
    void lookupFallback();
};

void TestAppStrings::tableOrderAndReferenceTexts() {
    // The reference table (key, tab, English text, in table order) is kept
    // apart from the code as a fixture: a key renamed, dropped, added or
    // moved, or an English text changed by a character, fails here.
    QStringList referenceKeys;
    QHash<QString, QString> referenceTexts;
    // An empty fixture fails at once instead of passing with zero reference keys.
    const QString table = QString::fromUtf8(test::fixture(u"ui_strings_en.tsv"_s));
    QVERIFY(!table.isEmpty());
    // Blank lines are skipped. Every other line needs a tab after a non-empty key, and the text is
    // everything after the first tab, so later tabs stay part of the text.
    for (const QString& line : table.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        QVERIFY2(tab > 0, qPrintable(line));
        referenceKeys.append(line.left(tab));
        // A key repeated in the fixture appears twice in referenceKeys, so the list comparison
        // below still notices it, though the hash keeps only its last text.
        referenceTexts.insert(line.left(tab), line.mid(tab + 1));
    }

    const QStringList& keys = AppStrings::keys();
    // Compares order as well as content, so a moved key fails even when the set of keys is
    // unchanged.
    QCOMPARE(keys, referenceKeys);
    // The set and list sizes are equal only when no key appears twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    const auto& english = mapOf(u"en"_s);
    for (const QString& key : keys)
        QCOMPARE(english.value(key), referenceTexts.value(key));
}

void TestAppStrings::everyLanguageCoversTheTable_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("complete");
    // complete means every key must be present. For es and ar, every key except the four in
    // kLeftOutOfSpanishAndArabic must be present, and those four must be absent.
    QTest::newRow("en") << u"en"_s << true;
    QTest::newRow("zh") << u"zh"_s << true;
    QTest::newRow("es") << u"es"_s << false;
    QTest::newRow("ar") << u"ar"_s << false;
}

void TestAppStrings::everyLanguageCoversTheTable() {
    QFETCH(QString, language);
    QFETCH(bool, complete);
    // The language must also be one the app offers for display, so a table cannot exist for a
    // language that is never listed.
    QVERIFY(LanguageSupport::displayLanguages().contains(language));
    const auto& map = mapOf(language);
    const QStringList& keys = AppStrings::keys();

    QStringList missing;
    QStringList unexpected;
    for (const QString& key : keys) {
        // True when this map must contain the key; false only for a left-out key in an incomplete
        // language.
        const bool expected = complete || !kLeftOutOfSpanishAndArabic.contains(key);
        if (expected && !map.contains(key))
            missing.append(key);
        if (!expected && map.contains(key))
            unexpected.append(key);
    }
    // The second pass catches keys that are not in the table, and texts that are empty or
    // whitespace only.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!keys.contains(it.key()))
            unexpected.append(it.key());
        if (it.value().trimmed().isEmpty())
            unexpected.append(it.key() + u" (blank text)"_s);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(u"missing: "_s + missing.join(u", ")));
    QVERIFY2(unexpected.isEmpty(), qPrintable(u"unexpected: "_s + unexpected.join(u", ")));
    // Guards the count as well. For es, for example, the map must hold keys.size() minus 4
    // entries.
    QCOMPARE(map.size(), complete ? keys.size() : keys.size() - kLeftOutOfSpanishAndArabic.size());
}

void TestAppStrings::translationsAreWrittenInTheirLanguage_data() {
    QTest::addColumn<QString>("language");
    // The column is an int rather than QChar::Script so that -1 can mark the Spanish row, where no
    // script test applies.
    QTest::addColumn<int>("script"); // QChar::Script, or -1 for "differs from English"
    QTest::newRow("zh in Han") << u"zh"_s << static_cast<int>(QChar::Script_Han);
    QTest::newRow("ar in Arabic") << u"ar"_s << static_cast<int>(QChar::Script_Arabic);
    // Spanish shares the Latin script with English, so the only check possible is that each text
    // is not equal to its English counterpart.
    QTest::newRow("es not a copy of English") << u"es"_s << -1;
}

// Catches texts pasted in English (or another language) by mistake.
void TestAppStrings::translationsAreWrittenInTheirLanguage() {
    QFETCH(QString, language);
    QFETCH(int, script);
    const auto& english = mapOf(u"en"_s);
    const auto& map = mapOf(language);
    QStringList suspicious;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (kLanguageNeutral.contains(it.key()))
            continue;
        // With script -1 a text passes when it differs from the English text for the same key.
        // Otherwise a single character of the script is enough, so mixed texts pass.
        const bool ok = script < 0 ? it.value() != english.value(it.key())
                                   : hasScript(it.value(), static_cast<QChar::Script>(script));
        if (!ok)
            suspicious.append(it.key() + u" = "_s + it.value());
    }
    QVERIFY2(suspicious.isEmpty(), qPrintable(suspicious.join(u"; ")));
}

void TestAppStrings::lookupFallback_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The rows cover a language's own text, a language with no map, a key missing from a partial
    // map, codes that are not normalised, and unknown or empty keys.
    QTest::newRow("zh has its own text") << u"zh"_s << u"module_listening"_s << u"听力"_s;
    QTest::newRow("es has its own text") << u"es"_s << u"error"_s << u"Error al cargar"_s;
    QTest::newRow("fr has no map: English")
        << u"fr"_s << u"app_title"_s << u"Marlevo Practice System"_s;
    QTest::newRow("es lacks the key: English")
        << u"es"_s << u"remove_from_wrongbook"_s << u"Remove from Wrong-book"_s;
    QTest::newRow("ar lacks the key: English")
        << u"ar"_s << u"wrongbook_question_badge"_s << u"Wrong-book Question"_s;
    // Language codes are matched exactly: 'ZH' and ' zh' find no map and give the English text.
    QTest::newRow("upper-case ZH is not normalised: English")
        << u"ZH"_s << u"module_listening"_s << u"Listening"_s;
    QTest::newRow("blank around zh is not trimmed: English")
        << u" zh"_s << u"module_listening"_s << u"Listening"_s;
    QTest::newRow("empty language: English") << u""_s << u"error"_s << u"Failed to load"_s;
    // A key unknown to every map comes back as the key itself, whatever the language. Keys are
    // case-sensitive, so 'Error' is not 'error'.
    QTest::newRow("unknown key in zh: the key") << u"zh"_s << u"no_such_key"_s << u"no_such_key"_s;
    QTest::newRow("unknown key in en: the key") << u"en"_s << u"Error"_s << u"Error"_s;
    QTest::newRow("unknown key, unknown language: the key")
        << u"de"_s << u"no_such_key"_s << u"no_such_key"_s;
    // Consistent with the rows above, an empty key comes back unchanged.
    QTest::newRow("empty key: empty") << u"ar"_s << u""_s << u""_s;
}

void TestAppStrings::lookupFallback() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(AppStrings::text(language, key), expected);
}

QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
