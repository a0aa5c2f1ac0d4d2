// marlevo-screens: pictures of every screen of the application.
//
//   marlevo-screens OUTPUT [--language CODES] [--size SIZES] [--screen NAMES]
//                          [--media DIR]
//       renders each screen in each display language at each window size into
//       OUTPUT/<screen>-<language>-<width>x<height>.png (OUTPUT is created when
//       missing) and prints the path of every file written
//   marlevo-screens --list
//       prints the names of the screens, one per line
//
// CODES, SIZES and NAMES are comma-separated, and each option may be given
// more than once. By default every screen is taken in en, zh, es and ar at
// 1280x800 and 1920x1080. The pictures come from a fixed fixture: the sample
// pack compiled into the application, a clock stopped at one moment, the
// learner Léa Martin signed in to a fake backend (or signed out, or no
// backend at all, as the screen needs), and fake audio. The media files are
// copied from DIR (by default this checkout's assets/media).
//
// Without a platform given (-platform, or QT_QPA_PLATFORM) the tool draws
// offscreen.
//
// Exit status: 0 on success, 1 when a screen cannot be taken or a file not
// written, 2 on a usage error.

#include "presentation/theme/app_theme.h"
#include "screen_fixture.h"
#include "screen_table.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>

using namespace marlevo;
using namespace marlevo::screens;
using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList kLanguages{u"en"_s, u"zh"_s, u"es"_s, u"ar"_s};
const QList<QSize> kSizes{QSize(1280, 800), QSize(1920, 1080)};
constexpr int kMinSide = 320;
constexpr int kMaxSide = 7680;

struct UsageError {
    QString message;
};

void printError(const QString& line) {
    std::fputs(qUtf8Printable(u"marlevo-screens: "_s + line + u'\n'), stderr);
}

// Draw offscreen unless the caller chose a platform.
void chooseDefaultPlatform(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 ||
            std::strncmp(argv[i], "--platform=", 11) == 0)
            return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The comma-separated values of a repeatable option, or the defaults.
QStringList listOption(const QCommandLineParser& parser, const QString& name,
                       const QStringList& defaults) {
    QStringList values;
    for (const QString& value : parser.values(name)) {
        for (const QString& part : value.split(u',')) {
            const QString trimmed = part.trimmed();
            if (trimmed.isEmpty())
                throw UsageError{u"empty value in --"_s + name + u' ' + value};
            if (!values.contains(trimmed))
                values.append(trimmed);
        }
    }
    return values.isEmpty() ? defaults : values;
}

QStringList parseLanguages(const QCommandLineParser& parser) {
    const QStringList languages = listOption(parser, u"language"_s, kLanguages);
    for (const QString& language : languages) {
        if (!kLanguages.contains(language))
            throw UsageError{u"unknown display language "_s + language + u" (one of "_s +
                             kLanguages.join(u", "_s) + u')'};
    }
    return languages;
}

QList<QSize> parseSizes(const QCommandLineParser& parser) {
    QStringList defaults;
    for (const QSize& size : kSizes)
        defaults.append(QString::number(size.width()) + u'x' + QString::number(size.height()));
    static const QRegularExpression pattern(u"^(\\d{1,5})x(\\d{1,5})$"_s);
    QList<QSize> sizes;
    for (const QString& text : listOption(parser, u"size"_s, defaults)) {
        const QRegularExpressionMatch match = pattern.match(text);
        const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
        const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide)
            throw UsageError{u"bad window size "_s + text + u" (WIDTHxHEIGHT, each from "_s +
                             QString::number(kMinSide) + u" to "_s + QString::number(kMaxSide) +
                             u')'};
        sizes.append(QSize(width, height));
    }
    return sizes;
}

QList<ScreenEntry> parseScreens(const QCommandLineParser& parser) {
    QStringList all;
    for (const ScreenEntry& entry : screenTable())
        all.append(entry.name);
    const QStringList names = listOption(parser, u"screen"_s, all);
    QList<ScreenEntry> chosen;
    for (const ScreenEntry& entry : screenTable()) {
        if (names.contains(entry.name))
            chosen.append(entry);
    }
    for (const QString& name : names) {
        if (!all.contains(name))
            throw UsageError{u"unknown screen "_s + name + u" (see --list)"_s};
    }
    return chosen;
}

int run(const QCommandLineParser& parser) {
    if (parser.isSet(u"list"_s)) {
        for (const ScreenEntry& entry : screenTable())
            std::fputs(qUtf8Printable(entry.name + u'\n'), stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        throw UsageError{u"give one output folder (see --help)"_s};
    const QStringList languages = parseLanguages(parser);
    const QList<QSize> sizes = parseSizes(parser);
    const QList<ScreenEntry> screens = parseScreens(parser);

    const QString output = QDir(positional.first()).absolutePath();
    if (!QDir().mkpath(output))
        throw ToolError(u"cannot create the output folder "_s + output);
    const QString mediaSource = parser.isSet(u"media"_s)
                                    ? parser.value(u"media"_s)
                                    : QString::fromUtf8(MARLEVO_SOURCE_DIR) + u"/assets/media"_s;
    const MediaFixture media(mediaSource);

    for (const ScreenEntry& entry : screens) {
        for (const QString& language : languages) {
            for (const QSize& size : sizes) {
                const QString file = output + u'/' + entry.name + u'-' + language + u'-' +
                                     QString::number(size.width()) + u'x' +
                                     QString::number(size.height()) + u".png"_s;
                QPixmap picture;
                try {
                    picture = entry.take(media, language, size);
                } catch (const ToolError& e) {
                    throw ToolError(QFileInfo(file).fileName() + u": "_s + e.message());
                }
                if (!picture.save(file, "PNG"))
                    throw ToolError(u"cannot write "_s + file);
                std::fputs(qUtf8Printable(file + u'\n'), stdout);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    chooseDefaultPlatform(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"marlevo-screens"_s);
    applyAppTheme(app);
    // A steady text cursor: the same picture on every run.
    QApplication::setCursorFlashTime(0);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Renders every screen of Marlevo in each display language and window size into "
        "<screen>-<language>-<width>x<height>.png files."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"output"_s, u"Folder the pictures are written to."_s);
    parser.addOption({u"language"_s,
                      u"Display languages, comma-separated (default: en,zh,es,ar)."_s, u"codes"_s});
    parser.addOption(
        {u"size"_s, u"Window sizes, comma-separated (default: 1280x800,1920x1080)."_s, u"WxH"_s});
    parser.addOption(
        {u"screen"_s, u"Only these screens, comma-separated (default: all)."_s, u"names"_s});
    parser.addOption({u"media"_s,
                      u"Folder the media bundle is copied from (default: this checkout's "
                      "assets/media)."_s,
                      u"dir"_s});
    parser.addOption({u"list"_s, u"Print the names of the screens and stop."_s});
    if (!parser.parse(QApplication::arguments())) {
        printError(parser.errorText());
        return 2;
    }
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);

    try {
        return run(parser);
    } catch (const UsageError& e) {
        printError(e.message);
        return 2;
    } catch (const ToolError& e) {
        printError(e.message());
        return 1;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
}
