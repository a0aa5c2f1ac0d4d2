// The parts of marlevo-media whose faults would not show as a byte difference
// alone: the text handed to the synthesiser, the WAV reader, the letter
// layout, the palette reduction and the document pages.

#include "compact_png.h"
#include "documents.h"
#include "speech.h"

#include <QGuiApplication>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

using namespace marlevo::media;
using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray samples(std::initializer_list<qint16> values) {
    QByteArray pcm;
    for (qint16 value : values) {
        char buffer[2];
        qToLittleEndian(value, buffer);
        pcm.append(buffer, 2);
    }
    return pcm;
}

MediaQuestion readingQuestion(const QString& kind, const QStringList& lines) {
    MediaQuestion question;
    question.paperId = u"reading_test1"_s;
    question.number = 1;
    question.documentKind = kind;
    question.documentHeading = u"Mairie de Villiers – Avis"_s;
    for (const QString& line : lines)
        question.lines.append({line, {}});
    return question;
}

} // namespace

class TestMediaMaker : public QObject {
    Q_OBJECT

private slots:
    void spokenText_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("dialogue dash") << u"— Bonjour, madame !"_s << u"Bonjour, madame !"_s;
        QTest::newRow("en dash") << u"– Oui."_s << u"Oui."_s;
        QTest::newRow("times") << u"À 19 h 30, pas à 19 h."_s
                               << u"À 19 heures 30, pas à 19 heures."_s;
        QTest::newRow("one hour") << u"Il part à 1 h du matin."_s
                                  << u"Il part à 1 heure du matin."_s;
        QTest::newRow("eleven hours") << u"de 11 h à 21 h 05"_s << u"de 11 heures à 21 heures 05"_s;
        QTest::newRow("words untouched")
            << u"24 heures, 3 habitants, 1 500 km"_s << u"24 heures, 3 habitants, 1 500 km"_s;
    }
    void spokenText() {
        QFETCH(QString, line);
        QFETCH(QString, spoken);
        QCOMPARE(marlevo::media::spokenText(line), spoken);
    }

    void wavRoundTripAndStreamedHeader() {
        const QByteArray pcm = samples({0, 1200, -1200, 32767, -32768});
        QCOMPARE(pcmFromWav(wavFromPcm(pcm)), pcm);

        // espeak-ng writing to a pipe leaves placeholder sizes in the header.
        QByteArray streamed = wavFromPcm(pcm);
        qToLittleEndian<quint32>(0x7ffff024u, streamed.data() + 4);
        qToLittleEndian<quint32>(0x7ffff000u, streamed.data() + 40);
        QCOMPARE(pcmFromWav(streamed), pcm);
    }

    void wavRejectsOtherFormats_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("bytes");
        QTest::newRow("44100 Hz") << 24 << 44100u << 4;
        QTest::newRow("stereo") << 22 << 2u << 2;
        QTest::newRow("8-bit") << 34 << 8u << 2;
        QTest::newRow("not PCM") << 20 << 3u << 2;
        QTest::newRow("no data chunk") << 36 << quint32(0x61746164 + 1) << 4;
    }
    void wavRejectsOtherFormats() {
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QFETCH(int, bytes);
        QByteArray wav = wavFromPcm(samples({1, 2, 3}));
        if (bytes == 4)
            qToLittleEndian<quint32>(value, wav.data() + offset);
        else
            qToLittleEndian<quint16>(quint16(value), wav.data() + offset);
        QVERIFY_THROWS_EXCEPTION(ToolError, pcmFromWav(wav));
    }

    void splitLetter_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("salutation");
        QTest::addColumn<QString>("lastBody");
        QTest::addColumn<QString>("signature");
        QTest::newRow("closing and name on one line")
            << QStringList{u"Madame, Monsieur,"_s, u"Je vous écris."_s,
                           u"Veuillez agréer mes salutations. Inès Caron"_s}
            << u"Madame, Monsieur,"_s << u"Veuillez agréer mes salutations."_s << u"Inès Caron"_s;
        QTest::newRow("signature line")
            << QStringList{u"Chers parents,"_s, u"La sortie a lieu jeudi."_s,
                           u"Mme Lefort, professeure de sciences"_s}
            << u"Chers parents,"_s << u"La sortie a lieu jeudi."_s
            << u"Mme Lefort, professeure de sciences"_s;
        QTest::newRow("short closing line")
            << QStringList{u"Chère Mamie,"_s, u"Il neige."_s,
                           u"Nous rentrons le 2 mars. Gros bisous ! Lucas"_s}
            << u"Chère Mamie,"_s << u"Nous rentrons le 2 mars. Gros bisous !"_s << u"Lucas"_s;
        QTest::newRow("last line is a sentence")
            << QStringList{u"Félicitations, votre candidature est acceptée."_s,
                           u"Votre carte vous sera remise le 2 septembre."_s}
            << QString() << u"Votre carte vous sera remise le 2 septembre."_s << QString();
        QTest::newRow("abbreviation is no sentence end")
            << QStringList{u"Bonjour,"_s, u"Rendez-vous ici."_s,
                           u"Merci de votre confiance. M. Diallo"_s}
            << u"Bonjour,"_s << u"Merci de votre confiance."_s << u"M. Diallo"_s;
    }
    void splitLetter() {
        QFETCH(QStringList, lines);
        QFETCH(QString, salutation);
        QFETCH(QString, lastBody);
        QFETCH(QString, signature);
        const LetterParts parts = marlevo::media::splitLetter(lines);
        QCOMPARE(parts.salutation, salutation);
        QCOMPARE(parts.body.last(), lastBody);
        QCOMPARE(parts.signature, signature);
    }

    void fewColoursKeepTheirExactValues() {
        // 200 colours: one palette entry each.
        QImage image(40, 5, QImage::Format_RGB32);
        for (int x = 0; x < 40; ++x) {
            for (int y = 0; y < 5; ++y)
                image.setPixel(x, y, qRgb(x * 6, 255 - x, 100 + y));
        }
        const QImage indexed = toIndexed(image);
        QCOMPARE(indexed.format(), QImage::Format_Indexed8);
        QCOMPARE(indexed.convertToFormat(QImage::Format_RGB32), image);
    }

    void manyColoursGetANearPalette() {
        // 4096 colours: a smooth ramp in red and green.
        QImage image(64, 64, QImage::Format_RGB32);
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y)
                image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
        }
        const QImage indexed = toIndexed(image);
        QVERIFY(indexed.colorCount() <= 256);
        const QImage back = indexed.convertToFormat(QImage::Format_RGB32);
        int worst = 0;
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                  qAbs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 12, qPrintable(QString::number(worst)));
        QCOMPARE(compactPng(image), compactPng(image));
    }

    void documentsFollowTheirText_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind :
             {"notice", "letter", "email", "advertisement", "article", "form", "message"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void documentsFollowTheirText() {
        QFETCH(QString, kind);
        const QString sentence = u"Les visites sont autorisées tous les jours de 13 h à 20 h, "
                                 u"sauf pendant les soins du matin."_s;
        const QImage shortPage = renderDocument(readingQuestion(kind, {sentence, sentence}));
        const QImage longPage = renderDocument(
            readingQuestion(kind, QStringList(6, sentence) << u"Nom : ____   Prénom : ____"_s));
        QCOMPARE(shortPage.width(), 900);
        QCOMPARE(longPage.width(), 900);
        QVERIFY2(longPage.height() > shortPage.height() + 100,
                 qPrintable(u"%1 -> %2"_s.arg(shortPage.height()).arg(longPage.height())));
        // Dark text on a light page.
        const QColor corner = shortPage.pixelColor(shortPage.width() / 2, shortPage.height() - 2);
        QVERIFY(corner.lightness() > 200);
        QCOMPARE(toIndexed(shortPage).convertToFormat(QImage::Format_RGB32).size(),
                 shortPage.size());
    }

    void unknownDocumentKindIsAnError() {
        QVERIFY_THROWS_EXCEPTION(ToolError,
                                 renderDocument(readingQuestion(u"poster"_s, {u"Texte."_s})));
    }
};

QTEST_MAIN(TestMediaMaker)
#include "tst_media_maker.moc"
