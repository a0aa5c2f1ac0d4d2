// The screenshot tool, run as its users run it: every screen it lists comes
// out as a picture of the window's size with something drawn on it, and bad
// arguments are refused before anything is drawn.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What one run of the tool gave. The exit code stays -1 when the run timed out or crashed, so no
// check against 0 or 2 can pass by accident.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// An empty working directory lets the tool start in the test's own current directory.
Result runTool(const QStringList& arguments, const QString& workingDirectory = {}) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QString::fromUtf8(MARLEVO_SCREENS_TOOL), arguments);
    // Ten minutes leaves room to take every screen in one run.
    if (!process.waitForFinished(600000)) {
        process.kill();
        // After the kill the process is waited for again, so it has ended before the QProcess
        // object is destroyed.
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The distinct colours of the image, counted up to limit.
int distinctColours(const QImage& image, int limit) {
    // Counting stops once limit colours are seen: with limit 32, the 32nd new value returns 32 at
    // once, without reading the rest of the image.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds because the caller converts the image to ARGB32 first, so every pixel is
        // one QRgb.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(line[x]);
            if (colours.size() >= limit)
                return limit;
        }
    }
    return static_cast<int>(colours.size());
}

} // namespace

class TestScreensTool : public QObject {
    Q_OBJECT
private slots:
    void everyScreenIsDrawn();
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();
};

void TestScreensTool::everyScreenIsDrawn() {
    const Result list = runTool({u"--list"_s});
    QCOMPARE(list.exitCode, 0);
    // --list prints one name per line, and SkipEmptyParts drops the empty piece after the final
    // newline.
    const QStringList screens = list.out.split(u'\n', Qt::SkipEmptyParts);
    for (const char* expected : {"bootstrap-downloading", "home", "login", "profile"})
        QVERIFY2(screens.contains(QString::fromLatin1(expected)), expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder does not exist yet, so this run also checks that the tool creates it.
    const QString output = dir.filePath(u"pictures"_s); // created by the tool
    const Result result = runTool({output, u"--language"_s, u"en"_s, u"--size"_s, u"1280x800"_s});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    QStringList expectedFiles;
    for (const QString& screen : screens)
        expectedFiles.append(screen + u"-en-1280x800.png"_s);
    QStringList written = QDir(output).entryList(QDir::Files, QDir::Name);
    // Both lists are in name order, so any extra, missing or misnamed file makes the comparison
    // fail.
    expectedFiles.sort();
    QCOMPARE(written, expectedFiles);
    for (const QString& file : std::as_const(written)) {
        const QImage image(QDir(output).filePath(file));
        QVERIFY2(!image.isNull(), qPrintable(file + u" is not a PNG picture"_s));
        QCOMPARE(image.size(), QSize(1280, 800));
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
        // Text alone brings many shades; an empty window a handful.
        QVERIFY2(distinctColours(pixels, 32) >= 32, qPrintable(file + u" is blank"_s));
    }
}

void TestScreensTool::badArgumentsAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no output folder") << QStringList{} << u"one output folder"_s;
    // The valid en comes before fr, so the check must reach past the first item of a
    // comma-separated list.
    QTest::newRow("unknown language")
        << QStringList{u"out"_s, u"--language"_s, u"en,fr"_s} << u"unknown display language fr"_s;
    QTest::newRow("size without height")
        << QStringList{u"out"_s, u"--size"_s, u"1280"_s} << u"bad window size 1280"_s;
    QTest::newRow("size too small")
        << QStringList{u"out"_s, u"--size"_s, u"100x100"_s} << u"bad window size 100x100"_s;
    QTest::newRow("unknown screen")
        << QStringList{u"out"_s, u"--screen"_s, u"home,settings"_s} << u"unknown screen settings"_s;
    // The trailing comma leaves an empty item after en.
    QTest::newRow("empty value") << QStringList{u"out"_s, u"--language"_s, u"en,"_s}
                                 << u"empty value"_s;
}

void TestScreensTool::badArgumentsAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The run happens in an empty scratch directory, so a relative "out" created by mistake would
    // show up there.
    const Result result = runTool(arguments, dir.path());
    // Status 2 marks refused arguments, apart from status 1 for a failure of the tool.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Nothing is drawn or created before the arguments are checked.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The test itself draws nothing; only the spawned tool needs a display.
QTEST_GUILESS_MAIN(TestScreensTool)
#include "tst_screens_tool.moc"
