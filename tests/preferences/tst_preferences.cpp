/*
 * Checks how display languages are chosen and how the preferences notifier publishes.
 * LanguageSupport reduces one code, or a list of system locales, to one of four display languages
 * and falls back when none fits. UserPreferencesNotifier builds its state from a
 * FakeSystemLanguages platform and emits Observable::changed only when a setter or hydrate
 * actually alters that state. The notifier asks the shared platform object for its default on each
 * call, so a test can change the fake's languages partway through.
 */
#include "application/user_preferences_notifier.h"
#include "core/i18n/language_support.h"
#include "support/fake_platform.h"

#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

class TestPreferences : public QObject {
    Q_OBJECT

private slots:
    void normalizeDisplayLanguage_data();
    void normalizeDisplayLanguage();
    void systemLocales_data();
    void systemLocales();
    void languageLabels();
    void buildsFromThePlatformDefault();
    void settersPublishOnlyChanges();
    void hydrate_data();
    void hydrate();
};

// Codes are trimmed and lower-cased, then accepted only if they are one of the display languages.
// A region suffix such as en-US is not stripped, so that code falls back.
void TestPreferences::normalizeDisplayLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << u"  "_s << u"DEFAULT"_s;
    QTest::newRow("leading blank Ar") << u" Ar"_s << u"ar"_s;
    QTest::newRow("upper ZH with blank") << u"ZH "_s << u"zh"_s;
    QTest::newRow("fr is no display language") << u"fr"_s << u"DEFAULT"_s;
    QTest::newRow("region not accepted") << u"en-US"_s << u"DEFAULT"_s;
    QTest::newRow("es") << u"es"_s << u"es"_s;
}

void TestPreferences::normalizeDisplayLanguage() {
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(LanguageSupport::normalizeDisplayLanguage(code, u"DEFAULT"_s), expected);
    // For every row that falls back, the one-argument overload must fall back to en.
    if (expected == u"DEFAULT")
        QCOMPARE(LanguageSupport::normalizeDisplayLanguage(code), u"en"_s);
}

// The first locale whose language part, before a hyphen or underscore, is a display language wins.
// fr-FR is skipped because fr is not a display language, and an empty or unmatched list gives en.
void TestPreferences::systemLocales_data() {
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("expected");
    QTest::newRow("french then spanish") << QStringList{u"fr-FR"_s, u"es-ES"_s} << u"es"_s;
    QTest::newRow("empty") << QStringList{} << u"en"_s;
    QTest::newRow("chinese script and region") << QStringList{u"zh-Hans-CN"_s} << u"zh"_s;
    QTest::newRow("underscore form") << QStringList{u"de_DE"_s, u"ar_EG"_s} << u"ar"_s;
    QTest::newRow("none of the four") << QStringList{u"de"_s, u"ja-JP"_s} << u"en"_s;
}

void TestPreferences::systemLocales() {
    QFETCH(QStringList, system);
    QFETCH(QString, expected);
    QCOMPARE(LanguageSupport::defaultDisplayLanguageForCurrentPlatform(FakeSystemLanguages(system)),
             expected);
    // Bare codes are trimmed and lower-cased too: " ES " resolves to es once fr has been passed
    // over.
    QCOMPARE(LanguageSupport::resolveDisplayLanguageFromSystemLocales({u"fr"_s, u" ES "_s}),
             u"es"_s);
}

// Labels exist for codes outside the display list, such as fr. A code with no label comes back
// upper-cased, and the lookup is case-sensitive, so FR finds no label and stays FR.
void TestPreferences::languageLabels() {
    QCOMPARE(LanguageSupport::languageLabel(u"fr"_s), u"Français"_s);
    QCOMPARE(LanguageSupport::languageLabel(u"ar"_s), u"العربية"_s);
    QCOMPARE(LanguageSupport::languageLabel(u"de"_s), u"DE"_s);
    QCOMPARE(LanguageSupport::languageLabel(u"FR"_s), u"FR"_s);
    QCOMPARE(LanguageSupport::displayLanguages(),
             (QStringList{u"en"_s, u"zh"_s, u"es"_s, u"ar"_s}));
}

// A fresh notifier takes its display language from the platform (zh-Hans-CN gives zh), fr as the
// target and auto-play on.
void TestPreferences::buildsFromThePlatformDefault() {
    auto system = std::make_shared<FakeSystemLanguages>(QStringList{u"zh-Hans-CN"_s});
    UserPreferencesNotifier preferences(system);
    QCOMPARE(preferences.state().displayLanguage, u"zh"_s);
    QCOMPARE(preferences.state().targetLanguage, u"fr"_s);
    QVERIFY(preferences.state().listeningAutoPlayEnabled);

    // The platform default is asked anew on every call.
    system->setLanguages({u"de-DE"_s});
    // de is not a display language, so the setter falls back to the platform default. The platform
    // now reports de-DE, which resolves to en rather than the zh seen at construction.
    preferences.setDisplayLanguage(u"de"_s);
    QCOMPARE(preferences.state().displayLanguage, u"en"_s);
}

void TestPreferences::settersPublishOnlyChanges() {
    UserPreferencesNotifier preferences(std::make_shared<FakeSystemLanguages>());
    int published = 0;
    // The context object is destroyed before published, so the connection is cut before the
    // captured counter goes out of scope.
    QObject context;
    QObject::connect(&preferences, &Observable::changed, &context, [&] { ++published; });

    // Both calls leave the state as it was: auto-play starts on, and " EN" normalises to en, which
    // is the default for an empty platform list.
    preferences.setListeningAutoPlayEnabled(true);
    preferences.setDisplayLanguage(u" EN"_s);
    QCOMPARE(published, 0);
    preferences.setListeningAutoPlayEnabled(false);
    preferences.setDisplayLanguage(u"ar"_s);
    QCOMPARE(published, 2);
    QCOMPARE(preferences.state().displayLanguage, u"ar"_s);
    QVERIFY(!preferences.state().listeningAutoPlayEnabled);
}

// The platform reports es-MX, so every row whose display language falls back lands on es.
void TestPreferences::hydrate_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<QString>("expectedDisplay");
    QTest::addColumn<QString>("expectedTarget");
    QTest::addColumn<int>("publishes");
    QTest::newRow("empty display") << u""_s << u"fr"_s << false << u"es"_s << u"fr"_s << 1;
    QTest::newRow("upper ZH and blank") << u"ZH "_s << u"fr"_s << true << u"zh"_s << u"fr"_s << 1;
    QTest::newRow("fr display") << u"fr"_s << u"fr"_s << false << u"es"_s << u"fr"_s << 1;
    // A blank target becomes fr, but a non-blank target is stored untrimmed.
    QTest::newRow("blank target") << u"en"_s << u"   "_s << true << u"en"_s << u"fr"_s << 1;
    // Here both display and target change, yet the hydrate publishes only once.
    QTest::newRow("target kept as written")
        << u"en"_s << u" fr"_s << true << u"en"_s << u" fr"_s << 1;
    // Every field normalises to the notifier's initial state, so nothing is published.
    QTest::newRow("same as now") << u"es"_s << u""_s << true << u"es"_s << u"fr"_s << 0;
}

void TestPreferences::hydrate() {
    QFETCH(QString, display);
    QFETCH(QString, target);
    QFETCH(bool, autoPlay);
    QFETCH(QString, expectedDisplay);
    QFETCH(QString, expectedTarget);
    QFETCH(int, publishes);
    UserPreferencesNotifier preferences(
        std::make_shared<FakeSystemLanguages>(QStringList{u"es-MX"_s}));
    int published = 0;
    QObject context;
    QObject::connect(&preferences, &Observable::changed, &context, [&] { ++published; });
    preferences.hydrate(UserPreferences{.targetLanguage = target,
                                        .displayLanguage = display,
                                        .listeningAutoPlayEnabled = autoPlay});
    QCOMPARE(published, publishes);
    QCOMPARE(preferences.state().displayLanguage, expectedDisplay);
    QCOMPARE(preferences.state().targetLanguage, expectedTarget);
    QCOMPARE(preferences.state().listeningAutoPlayEnabled, autoPlay);
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
