// The media cache layout and the resolution of media references.

#include "core/media/media_cache.h"
#include "platform/qt/local_image_provider.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Creates the parent folders first, so writing a file deep inside a fresh temporary directory
// takes one call. The default content is a single x.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A development checkout holding the audio of listening test3 question 7.
struct Checkout {
    QTemporaryDir dir;
    // The checkout keeps media under tests/<module>/<display id>/assets/<kind>/q<number>, with the
    // number unpadded, unlike the cache's q07.
    QString folder() const { return dir.path() + u"/tests/listening/test3/assets/audio/q7"_s; }
    Checkout() {
        // There are two files, so a name match can be told apart from a fallback to some file of
        // the folder.
        writeFile(folder() + u"/Track 7.mp3"_s);
        writeFile(folder() + u"/other.mp3"_s);
    }
};

} // namespace

class TestMediaCache : public QObject {
    Q_OBJECT

private slots:

    void relativePath_data();
    void relativePath();
    void baseName_data();
    void baseName();
    void safeFileName_data();
    void safeFileName();
    void localReferences_data();
    void localReferences();
    void resolveWithoutSourceRoot_data();
    void resolveWithoutSourceRoot();

    void cacheRootIsCreatedAndMemoised();
    void cacheRootFailureReachesTheCaller();
    void cachedFileWinsOverTheReference();

    void cloneRootNeedsTheContentTree();
    void checkoutByUrl_data();
    void checkoutByUrl();
    void checkoutByQuestion();

    void imageProvider();
};

void TestMediaCache::relativePath_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("paperId");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");

    // The cache layout is <module>/<display id>/q<two-digit number>/<kind>/<decoded base name>:
    // listening_test3 splits into listening and test3, 7 becomes q07, and %20 becomes a blank.
    QTest::newRow("web url, decoded")
        << u"audio"_s << u"listening_test3"_s << 7 << u"https://cdn.example/a/Track%207.mp3"_s
        << u"listening/test3/q07/audio/Track 7.mp3"_s;
    // RDG-Test05 lands under reading/test05, lower-cased. Both image rows go under reading, while
    // the transcript kind is filed as listening audio.
    QTest::newRow("reading image") << u"image"_s << u"RDG-Test05"_s << 3 << u"img/p3.png"_s
                                   << u"reading/test05/q03/image/p3.png"_s;
    // The paper id is trimmed, and a three-digit number keeps all its digits: q100.
    QTest::newRow("reading by name") << u"image"_s << u" reading_test12 "_s << 100 << u"x.png"_s
                                     << u"reading/test12/q100/image/x.png"_s;
    QTest::newRow("query string cut")
        << u"audio"_s << u"listening_test1"_s << 1 << u"a/b/q1.mp3?x=1"_s
        << u"listening/test1/q01/audio/q1.mp3"_s;
    QTest::newRow("other kinds are audio") << u"transcript"_s << u"test2"_s << 39 << u"t.mp3"_s
                                           << u"listening/test2/q39/audio/t.mp3"_s;
    QTest::newRow("windows path") << u"audio"_s << u"test2"_s << 4 << u"C:\\media\\a b.mp3"_s
                                  << u"listening/test2/q04/audio/a b.mp3"_s;
    // Questions below 1, a paper id such as listening_demo that yields no display id, a blank
    // reference and a reference with no file name all give an empty path.
    QTest::newRow("question 0") << u"audio"_s << u"listening_test1"_s << 0 << u"a.mp3"_s
                                << QString();
    QTest::newRow("negative question")
        << u"audio"_s << u"listening_test1"_s << -2 << u"a.mp3"_s << QString();
    QTest::newRow("no display id")
        << u"audio"_s << u"listening_demo"_s << 1 << u"a.mp3"_s << QString();
    QTest::newRow("empty reference")
        << u"audio"_s << u"listening_test1"_s << 1 << u"  "_s << QString();
    QTest::newRow("trailing slash")
        << u"audio"_s << u"listening_test1"_s << 1 << u"a/b/"_s << QString();
    // Decoded names that would leave the question's folder give no path.
    QTest::newRow("encoded dots") << u"audio"_s << u"listening_test1"_s << 1
                                  << u"https://x/%2E%2E"_s << QString();
    QTest::newRow("encoded slash") << u"audio"_s << u"listening_test1"_s << 1
                                   << u"https://x/a%2F..%2F..%2Fb.mp3"_s << QString();
}

void TestMediaCache::relativePath() {
    QFETCH(QString, kind);
    QFETCH(QString, paperId);
    QFETCH(int, number);
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    QCOMPARE(desktopMediaCacheRelativePathByQuestion(kind, paperId, number, reference), expected);
    // Without a cache root there is no file path, whatever the layout says.
    const MediaCache cache(nullptr, QString());
    QCOMPARE(cache.desktopMediaCacheFilePathByQuestion(kind, paperId, number, reference),
             QString());
}

void TestMediaCache::baseName_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    // The base name is the last segment of the trimmed reference, split on slashes or backslashes
    // with any query cut, then percent-decoded.
    QTest::newRow("plain") << u"a.mp3"_s << u"a.mp3"_s;
    QTest::newRow("trimmed") << u"  dir/a.mp3 "_s << u"a.mp3"_s;
    QTest::newRow("file url") << u"file:///srv/learner/My%20Audio.mp3"_s << u"My Audio.mp3"_s;
    QTest::newRow("raw blank") << u"dir/My Audio.mp3"_s << u"My Audio.mp3"_s;
    // Escapes that are malformed, or that do not decode to UTF-8, stay as written instead of
    // spoiling the name.
    QTest::newRow("bad escape kept") << u"dir/100%zz.mp3"_s << u"100%zz.mp3"_s;
    QTest::newRow("non-utf8 escape kept") << u"https://x/a%FF.mp3"_s << u"a%FF.mp3"_s;
    QTest::newRow("backslashes") << u"dir\\sub\\a.mp3"_s << u"a.mp3"_s;
    // A reference that is only a query leaves no name, so the result is empty.
    QTest::newRow("query only") << u"?x=1"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestMediaCache::baseName() {
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    QCOMPARE(_extractBaseName(reference), expected);
}

void TestMediaCache::safeFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Letters are lower-cased, and each run of characters other than ASCII letters, digits, dot,
    // underscore and hyphen turns into one hyphen. The blank and parenthesis in " (" give a single
    // -.
    QTest::newRow("mixed") << u"Q 1 (final).MP3"_s << u"q-1-final-.mp3"_s;
    QTest::newRow("kept") << u"a_b-c.1.wav"_s << u"a_b-c.1.wav"_s;
    QTest::newRow("accents") << u"Écoute à 2.mp3"_s << u"-coute-2.mp3"_s;
    // A blank name falls back to file.bin.
    QTest::newRow("empty") << u"   "_s << u"file.bin"_s;
}

void TestMediaCache::safeFileName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(_safeFileName(name), expected);
}

void TestMediaCache::localReferences_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("normalized");
    // A file URL is local and normalizes to its decoded path. Every other reference in these rows
    // comes back from normalizeLocalFilePath unchanged, padding included.
    QTest::newRow("file url") << u"file:///srv/learner/My%20Audio.mp3"_s << true
                              << u"/srv/learner/My Audio.mp3"_s;
    QTest::newRow("posix path") << u"/srv/scratch/a.mp3"_s << true << u"/srv/scratch/a.mp3"_s;
    // A drive letter counts only with a slash or backslash after the colon, so c:a.mp3 is not
    // local.
    QTest::newRow("drive letter") << u"c:\\a.mp3"_s << true << u"c:\\a.mp3"_s;
    QTest::newRow("drive slash") << u"D:/a.mp3"_s << true << u"D:/a.mp3"_s;
    // Leading blanks still count as local, though normalizing keeps them.
    QTest::newRow("padded") << u"  /srv/scratch/a.mp3"_s << true << u"  /srv/scratch/a.mp3"_s;
    QTest::newRow("drive without slash") << u"c:a.mp3"_s << false << u"c:a.mp3"_s;
    QTest::newRow("relative") << u"media/a.mp3"_s << false << u"media/a.mp3"_s;
    QTest::newRow("web") << u"https://x/a.mp3"_s << false << u"https://x/a.mp3"_s;
    QTest::newRow("blank") << u"   "_s << false << u"   "_s;
}

void TestMediaCache::localReferences() {
    QFETCH(QString, reference);
    QFETCH(bool, local);
    QFETCH(QString, normalized);
    QCOMPARE(isLocalFileReference(reference), local);
    QCOMPARE(normalizeLocalFilePath(reference), normalized);
}

void TestMediaCache::resolveWithoutSourceRoot_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected");
    // With a null file system and an empty root string, local references resolve to their
    // normalized, trimmed path even though the file is missing. Every other reference resolves to
    // nothing.
    QTest::newRow("file url, file missing")
        << u"file:///srv/learner/My%20Audio.mp3"_s << u"/srv/learner/My Audio.mp3"_s;
    QTest::newRow("absolute, file missing") << u" /nowhere/a.mp3 "_s << u"/nowhere/a.mp3"_s;
    QTest::newRow("tcf web url") << u"https://cdn.x/tcf/v1/listening/test3/q7/audio/a.mp3"_s
                                 << QString();
    QTest::newRow("relative") << u"media/a.mp3"_s << QString();
    QTest::newRow("ftp") << u"ftp://x/tcf/v1/listening/test3/q7/audio/a.mp3"_s << QString();
}

void TestMediaCache::resolveWithoutSourceRoot() {
    QFETCH(QString, reference);
    QFETCH(QString, expected);
    const MediaCache cache(nullptr, QString());
    QCOMPARE(cache.resolveDesktopMediaFilePath(reference, u"audio"_s), expected);
    QCOMPARE(
        cache.resolveDesktopMediaFilePathByQuestion(u"audio"_s, u"listening_test3"_s, 7, reference),
        expected);
}

void TestMediaCache::cacheRootIsCreatedAndMemoised() {
    auto files = std::make_shared<TempFileSystem>();
    MediaCache cache(files, QString());
    // The root is the support directory plus /media_bundle, and it exists on disk afterwards.
    // desktopMediaCacheRoot and a second ensure call return the same path.
    const Outcome<QString> first = run(cache.ensureDesktopMediaCacheRoot());
    QCOMPARE(first.error, QString());
    const QString expected = files->applicationSupportDirectory() + u"/media_bundle"_s;
    QCOMPARE(*first.value, expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(cache.desktopMediaCacheRoot(), expected);
    QCOMPARE(*run(cache.ensureDesktopMediaCacheRoot()).value, expected);

    // Each cache has its own root: nothing is shared through the process.
    auto other = std::make_shared<TempFileSystem>();
    MediaCache second(other, QString());
    QCOMPARE(*run(second.ensureDesktopMediaCacheRoot()).value,
             other->applicationSupportDirectory() + u"/media_bundle"_s);
    // After the second cache made its root, the first still builds file paths under its own:
    // question 2 of test1 goes to q02.
    QCOMPARE(cache.desktopMediaCacheFilePathByQuestion(u"audio"_s, u"test1"_s, 2, u"a.mp3"_s),
             expected + u"/listening/test1/q02/audio/a.mp3"_s);
}

void TestMediaCache::cacheRootFailureReachesTheCaller() {
    auto files = std::make_shared<TempFileSystem>();
    // A plain file where the support directory should be.
    writeFile(files->applicationSupportDirectory());
    MediaCache cache(files, QString());
    // Creating a folder under a plain file fails. The failure comes back as the outcome's error,
    // naming media_bundle, and the root stays empty rather than being remembered.
    const Outcome<QString> outcome = run(cache.ensureDesktopMediaCacheRoot());
    QVERIFY(!outcome.value);
    QVERIFY2(outcome.error.contains(u"media_bundle"_s), qPrintable(outcome.error));
    QCOMPARE(cache.desktopMediaCacheRoot(), QString());
}

void TestMediaCache::cachedFileWinsOverTheReference() {
    auto files = std::make_shared<TempFileSystem>();
    MediaCache cache(files, QString());
    const QString root = *run(cache.ensureDesktopMediaCacheRoot()).value;
    const QString reference = u"https://cdn.x/tcf/v1/listening/test3/q7/audio/Track%207.mp3"_s;
    const QString cached = root + u"/listening/test3/q07/audio/Track 7.mp3"_s;
    // The cache path comes from the question and the decoded base name of the web reference,
    // whether or not the file exists yet.
    QCOMPARE(
        cache.desktopMediaCacheFilePathByQuestion(u"audio"_s, u"listening_test3"_s, 7, reference),
        cached);
    // Not downloaded yet: the web reference resolves to nothing.
    QCOMPARE(
        cache.resolveDesktopMediaFilePathByQuestion(u"audio"_s, u"listening_test3"_s, 7, reference),
        QString());
    // Once a file sits at that path, resolution returns it.
    writeFile(cached);
    QCOMPARE(
        cache.resolveDesktopMediaFilePathByQuestion(u"audio"_s, u"listening_test3"_s, 7, reference),
        cached);
    // Even an absolute reference loses against the cache.
    QCOMPARE(cache.resolveDesktopMediaFilePathByQuestion(u"audio"_s, u"listening_test3"_s, 7,
                                                         u"/elsewhere/Track 7.mp3"_s),
             cached);
}

void TestMediaCache::cloneRootNeedsTheContentTree() {
    QTemporaryDir dir;
    const QString root = dir.path();
    // A missing folder is not a checkout, and neither is one without a tests tree or one whose
    // tests folder holds only other. Adding tests/reading makes it one.
    QVERIFY(!_looksLikeCloneRoot(root + u"/missing"_s));
    QVERIFY(!_looksLikeCloneRoot(root));
    QDir().mkpath(root + u"/tests/other"_s);
    QVERIFY(!_looksLikeCloneRoot(root));
    QDir().mkpath(root + u"/tests/reading"_s);
    QVERIFY(_looksLikeCloneRoot(root));

    // A configured root that is not a checkout counts as none, memoised.
    QCOMPARE(MediaCache(nullptr, root + u"/missing"_s)._findSourceRoot(), QString());
    // A configured root that is a checkout comes back as an absolute path.
    QCOMPARE(MediaCache(nullptr, root)._findSourceRoot(), QDir(root).absolutePath());
}

void TestMediaCache::checkoutByUrl_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedName"); // "*": any file of the folder; empty: none

    const QString base = u"https://cdn.x/media/tcf/v1/listening/test3/"_s;
    QTest::newRow("matching name")
        << base + u"q7/audio/Track%207.mp3"_s << u"audio"_s << u"Track 7.mp3"_s;
    // TRACK  7.MP3 has no exact match, but in _safeFileName form it and Track 7.mp3 both read
    // track-7.mp3.
    QTest::newRow("safe name match")
        << base + u"q7/audio/TRACK%20%207.MP3"_s << u"audio"_s << u"Track 7.mp3"_s;
    // When no name matches, a file of the folder is still returned; the row accepts any of them.
    QTest::newRow("no match: first file") << base + u"q7/audio/zzz.mp3"_s << u"audio"_s << u"*"_s;
    QTest::newRow("empty segments dropped")
        << u"https://cdn.x//tcf//v1/listening/test3/q7//audio/other.mp3"_s << u"audio"_s
        << u"other.mp3"_s;
    // From here on, each reference names a folder the checkout lacks or breaks the expected shape,
    // so nothing resolves.
    QTest::newRow("kind mismatch") << base + u"q7/audio/other.mp3"_s << u"image"_s << QString();
    QTest::newRow("bad label") << base + u"question7/audio/other.mp3"_s << u"audio"_s << QString();
    QTest::newRow("no folder") << base + u"q8/audio/other.mp3"_s << u"audio"_s << QString();
    QTest::newRow("wrong version")
        << u"https://cdn.x/tcf/v2/listening/test3/q7/audio/other.mp3"_s << u"audio"_s << QString();
    QTest::newRow("too short") << u"https://cdn.x/tcf/v1/listening/test3/q7/audio"_s << u"audio"_s
                               << QString();
    // Segments are path elements of the checkout: none may climb out of it.
    QTest::newRow("dot-dot module")
        << u"https://cdn.x/tcf/v1/%2E%2E/test3/q7/audio/other.mp3"_s << u"audio"_s << QString();
    QTest::newRow("slash in display id")
        << u"https://cdn.x/tcf/v1/listening/..%2F..%2Ftest3/q7/audio/other.mp3"_s << u"audio"_s
        << QString();
    // %5C decodes to a backslash, which is refused inside a segment just like a slash.
    QTest::newRow("backslash in display id")
        << u"https://cdn.x/tcf/v1/listening/a%5Ctest3/q7/audio/other.mp3"_s << u"audio"_s
        << QString();
}

void TestMediaCache::checkoutByUrl() {
    QFETCH(QString, reference);
    QFETCH(QString, kind);
    QFETCH(QString, expectedName);
    Checkout checkout;
    // The temporary directory is passed as the configured source root.
    const MediaCache cache(nullptr, checkout.dir.path());

    const QString resolved = cache.resolveDesktopMediaFilePath(reference, kind);
    if (expectedName.isEmpty())
        QCOMPARE(resolved, QString());
    else if (expectedName == u"*"_s)
        QCOMPARE(QFileInfo(resolved).path(), checkout.folder());
    else
        QCOMPARE(resolved, checkout.folder() + u'/' + expectedName);
}

void TestMediaCache::checkoutByQuestion() {
    Checkout checkout;
    const MediaCache cache(nullptr, checkout.dir.path());
    const QString audio = u"audio"_s;

    // A reference the resolver cannot place: the question's checkout folder.
    QCOMPARE(cache.resolveDesktopMediaFilePathByQuestion(audio, u" Listening_TEST3 "_s, 7,
                                                         u"https://other.host/x/TRACK%207.mp3"_s),
             checkout.folder() + u"/Track 7.mp3"_s);
    // The check above shows the paper id trimmed and matched regardless of case. Here a backslash
    // path is cut to its last segment, other.mp3, which the folder holds.
    QCOMPARE(cache.resolveDesktopMediaFilePathByQuestion(audio, u"listening_test3"_s, 7,
                                                         u"legacy\\other.mp3"_s),
             checkout.folder() + u"/other.mp3"_s);
    // dir/ has no file name, yet the question folder still yields one of its files.
    QCOMPARE(QFileInfo(cache.resolveDesktopMediaFilePathByQuestion(audio, u"listening_test3"_s, 7,
                                                                   u"dir/"_s))
                 .path(),
             checkout.folder());
    // Question 0, a paper id with no display id, and a kind without a folder in the checkout all
    // give nothing.
    QCOMPARE(
        cache.resolveDesktopMediaFilePathByQuestion(audio, u"listening_test3"_s, 0, u"a.mp3"_s),
        QString());
    QCOMPARE(cache.resolveDesktopMediaFilePathByQuestion(audio, u"listening_demo"_s, 7, u"a.mp3"_s),
             QString());
    QCOMPARE(cache.resolveDesktopMediaFilePathByQuestion(u"image"_s, u"listening_test3"_s, 7,
                                                         u"a.png"_s),
             QString());
}

void TestMediaCache::imageProvider() {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/p3.png"_s;
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A real 3 by 2 PNG gives the provider a readable file.
    QVERIFY(image.save(path));

    // Blank and missing paths give no provider at all.
    QVERIFY(!createLocalImageProvider(u"  "_s));
    QVERIFY(!createLocalImageProvider(dir.path() + u"/missing.png"_s));
    QVERIFY(!createLocalImageProvider(dir.path())); // a directory is no image file
    // The path is trimmed: the provider reports it without the leading blank.
    const std::optional<LocalImageProvider> provider = createLocalImageProvider(u" "_s + path);
    QVERIFY(provider);
    QCOMPARE(provider->filePath(), path);
    QCOMPARE(provider->load().size(), QSize(3, 2));

    // A file that is not an image gives a null image: the screens show their fallback.
    writeFile(dir.path() + u"/broken.png"_s, "not a png");
    // The provider is still created for the broken file; only loading yields the null image.
    QVERIFY(createLocalImageProvider(dir.path() + u"/broken.png"_s)->load().isNull());
}

QTEST_GUILESS_MAIN(TestMediaCache)
#include "tst_media_cache.moc"
