// The design system: theme, icons and the shared widgets, on real widgets.

#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/hint_box.h"
#include "presentation/widgets/image_view.h"
#include "presentation/widgets/markdown_view.h"
#include "presentation/widgets/segmented_selector.h"
#include "presentation/widgets/snack_host.h"
#include "presentation/widgets/ui_helpers.h"
#include "support/scripted_ui_helpers.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the polish calls that reach the style under the style sheet.
class CountingStyle : public QProxyStyle {
public:
    // The Fusion base comes from the factory, and QProxyStyle takes ownership of it.
    CountingStyle()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}
    using QProxyStyle::polish;
    // Counts every widget polish, then forwards it so the widget is still styled as normal.
    void polish(QWidget* widget) override {
        ++polished;
        QProxyStyle::polish(widget);
    }
    // The test sets this to zero before each step whose polishes it measures.
    int polished = 0;
};

// Starts a task and lets the test act while it waits.
template <class T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    // The outcome is shared, so the test and the running task can both hold it; the test then
    // polls finished, value and error while the task waits.
    auto out = std::make_shared<Outcome<T>>();
    detail::capture(std::move(task), out);
    return out;
}

using Answer = std::optional<int>;

// The build define MARLEVO_SOURCE_DIR locates a picture shipped in the source tree;
// imageViewFallback expects it to load.
QString mediaImage() {
    return QStringLiteral(MARLEVO_SOURCE_DIR) +
           u"/assets/media/listening/test1/q02/image/q02.png"_s;
}

} // namespace

// Qt Test runs the private slots in order, and each slot ending in _data feeds rows to the test of
// the same name.
class TestDesignSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void themeFollowsTheScheme();
    void toneRepolishesOnlyOnChange();
    void iconsRender_data();
    void iconsRender();
    void iconsAreDistinct();

    void dialogAnswers_data();
    void dialogAnswers();
    void scriptedDialogsHoldAndAnswerInOrder();

    void imageViewFallback_data();
    void imageViewFallback();
    void snackReplacesAndTimesOut();
    void segmentedSelectorSignalsOnlyChanges();
    void markdownHeightFollowsTheDocument();
    void hintBoxTextIsCopyable();
};

// Applied once for the whole run; the tests compare the palette and tones against the light
// scheme.
void TestDesignSystem::initTestCase() {
    applyAppTheme(*qApp);
}

void TestDesignSystem::themeFollowsTheScheme() {
    const ColorScheme& scheme = lightColorScheme();
    const QPalette palette = QApplication::palette();
    QCOMPARE(palette.color(QPalette::Highlight), scheme.primary);
    QCOMPARE(palette.color(QPalette::Window), scheme.surface);
    QCOMPARE(palette.color(QPalette::WindowText), scheme.onSurface);
    QCOMPARE(palette.color(QPalette::HighlightedText), scheme.onPrimary);
    QCOMPARE(palette.color(QPalette::PlaceholderText), scheme.onSurfaceVariant);
    // Disabled text must be under half opaque.
    QVERIFY(palette.color(QPalette::Disabled, QPalette::WindowText).alpha() < 128);

    // Every colour token of the sheet was resolved, and the sheet is the app's.
    const QString sheet = appStyleSheet();
    // A leftover '@' marks a token that was not resolved; the failure message shows the text
    // around it.
    QVERIFY2(!sheet.contains(u'@'), qPrintable(sheet.mid(sheet.indexOf(u'@') - 40, 80)));
    QVERIFY(sheet.contains(scheme.primary.name()));
    QCOMPARE(qApp->styleSheet(), sheet);
    QCOMPARE(colorRole(scheme, u"surfaceContainerHighest"), scheme.surfaceContainerHighest);
    // An unknown role name gives no colour, not a default one.
    QCOMPARE(colorRole(scheme, u"noSuchRole"), std::nullopt);
}

void TestDesignSystem::toneRepolishesOnlyOnChange() {
    // Declared before the window, so it is destroyed after the label that uses it.
    CountingStyle style;
    QWidget window;
    auto* label = new QLabel(u"Text"_s, &window);
    setRole(label, "title"); // before it is polished: its own font must survive
    label->setFont(typeFont(TypeRole::titleLarge, label->font()));
    label->setStyle(&style);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Only polishes caused by setTone count, not those from showing the window.
    style.polished = 0;
    setTone(label, "error");
    QVERIFY(style.polished > 0);
    QCOMPARE(label->palette().color(QPalette::WindowText), lightColorScheme().error);

    style.polished = 0;
    // Setting the same tone and the same role again must not repolish at all.
    setTone(label, "error");
    setRole(label, "title");
    QCOMPARE(style.polished, 0);

    setTone(label, "muted");
    QVERIFY(style.polished > 0);
    QCOMPARE(label->palette().color(QPalette::WindowText), lightColorScheme().onSurfaceVariant);

    style.polished = 0;
    // A null tone removes the property, and the text falls back to onSurface.
    setTone(label, nullptr);
    QVERIFY(style.polished > 0);
    QVERIFY(!label->property("tone").isValid());
    QCOMPARE(label->palette().color(QPalette::WindowText), lightColorScheme().onSurface);
    // The titleLarge font set before the first polish survives every repolish.
    QCOMPARE(label->font().pixelSize(), 22);
}

void TestDesignSystem::iconsRender_data() {
    QTest::addColumn<AppIcon>("icon");
    // One row per icon, named by its enum value.
    for (const AppIcon icon : allAppIcons())
        QTest::addRow("icon %d", static_cast<int>(icon)) << icon;
}

void TestDesignSystem::iconsRender() {
    QFETCH(AppIcon, icon);
    const QColor color = lightColorScheme().primary;
    for (const qreal dpr : {1.0, 2.0}) {
        const QPixmap pixmap = appIconPixmap(icon, color, 24, dpr);
        // The pixmap size scales with the ratio, e.g. 24 x 24 at 2.0 gives 48 x 48.
        QCOMPARE(pixmap.size(), QSize(24, 24) * dpr);
        QCOMPARE(pixmap.devicePixelRatio(), dpr);
        // Converted so that pixel() and qAlpha read the same way whatever format the pixmap had.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) > 0)
                    ++inked;
                // Only fully opaque pixels must match the colour exactly; partly transparent edge
                // pixels only count as ink.
                if (qAlpha(pixel) == 255) {
                    ++solid;
                    QCOMPARE(QColor(pixel).name(), color.name());
                }
            }
        }
        // Some ink in the icon's colour, and no filled square.
        QVERIFY2(solid > 0, "no solid stroke");
        // At 24 x 24 that is 576 pixels, of which fewer than 432 may carry ink; at 2.0 fewer than
        // 1728 of 2304.
        QVERIFY2(inked < image.width() * image.height() * 3 / 4, "mostly ink");
    }

    // Disabled: the same shape at 38 % opacity.
    const QIcon themed = appIcon(icon, color);
    QVERIFY(!themed.isNull());
    const QImage disabled = themed.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    int maxAlpha = 0;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x)
            maxAlpha = qMax(maxAlpha, qAlpha(disabled.pixel(x, y)));
    }
    // 38 % of 255 is about 97, so the most opaque pixel must fall between 81 and 98, which leaves
    // room for rounding.
    QVERIFY2(maxAlpha > 80 && maxAlpha <= 98, qPrintable(QString::number(maxAlpha)));
}

void TestDesignSystem::iconsAreDistinct() {
    // Maps raw pixel bytes to the first icon drawn with them; equal bytes mean two icons look
    // identical.
    QHash<QByteArray, int> seen;
    for (const AppIcon icon : allAppIcons()) {
        const QImage image = appIconPixmap(icon, Qt::black, 24).toImage();
        const QByteArray bits(reinterpret_cast<const char*>(image.constBits()),
                              image.sizeInBytes());
        QVERIFY2(
            !seen.contains(bits),
            qPrintable(
                u"icon %1 draws like icon %2"_s.arg(static_cast<int>(icon)).arg(seen.value(bits))));
        seen.insert(bits, static_cast<int>(icon));
    }
}

void TestDesignSystem::dialogAnswers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::optional<int>>("expected");
    // The how column tells dialogAnswers how to answer; expected is the action's result, or empty
    // for a dismissal.
    QTest::newRow("the emphasised action") << u"click 1"_s << std::optional<int>(1);
    // Result 0 is the dialog's "rejected" code as well: it must still count.
    QTest::newRow("an action with result 0") << u"click 0"_s << std::optional<int>(0);
    QTest::newRow("Enter takes the filled action") << u"enter"_s << std::optional<int>(1);
    QTest::newRow("Escape") << u"escape"_s << std::optional<int>();
    QTest::newRow("window closed") << u"close"_s << std::optional<int>();
    QTest::newRow("parent deleted") << u"delete parent"_s << std::optional<int>();
}

void TestDesignSystem::dialogAnswers() {
    QFETCH(QString, how);
    QFETCH(std::optional<int>, expected);
    // Owned by a unique pointer so the "delete parent" row can destroy it while the dialog is
    // open.
    auto parent = std::make_unique<QWidget>();
    parent->resize(480, 360);
    parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(parent.get()));

    DialogSpec spec;
    spec.title = u"Reset progress?"_s;
    spec.text = u"All answers of this module are removed."_s;
    spec.objectName = u"reset_dialog"_s;
    // Cancel returns 0 and Reset, the filled action, returns 1; the "enter" row expects 1 from the
    // filled action.
    spec.actions = {DialogAction{u"Cancel"_s, DialogAction::Kind::text, 0},
                    DialogAction{u"Reset"_s, DialogAction::Kind::filled, 1}};
    QtUiHelpers helpers;
    // The dialog is shown while the task waits, so the test can find and answer it.
    auto out = start(helpers.showDialog(parent.get(), spec));

    QDialog* dialog = nullptr;
    // Waits until the dialog exists under the parent and is visible; the assignment keeps the
    // pointer for later steps.
    QTRY_VERIFY((dialog = parent->findChild<QDialog*>(u"reset_dialog"_s)) && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel*>(u"dialog_title"_s)->text(), spec.title);
    QCOMPARE(dialog->findChild<QLabel*>(u"dialog_title"_s)->font().pixelSize(), 24);
    QCOMPARE(dialog->findChild<QLabel*>(u"dialog_text"_s)->text(), spec.text);
    // No answer may arrive while the dialog is still open.
    QVERIFY(!out->finished);

    if (how.startsWith(u"click ")) {
        // For "click 1", mid(6) gives "1", so the button sought is dialog_action_1.
        auto* button = dialog->findChild<QPushButton*>(u"dialog_action_"_s + how.mid(6));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how == u"enter") {
        QTest::keyClick(dialog, Qt::Key_Return);
    } else if (how == u"escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (how == u"close") {
        dialog->close();
    } else {
        // The remaining row destroys the parent, and the dialog with it; the answer must then be
        // empty, not an error.
        parent.reset();
    }
    QTRY_VERIFY(out->finished);
    QCOMPARE(out->error, QString());
    // The value wraps the answer once more, so a finished task with no answer differs from no
    // value at all.
    QCOMPARE(out->value, std::optional<Answer>(expected));
    // The parent is null after the "delete parent" row, so this check is skipped there.
    if (parent) // the answered dialog goes away
        QTRY_VERIFY(!parent->findChild<QDialog*>());
}

void TestDesignSystem::scriptedDialogsHoldAndAnswerInOrder() {
    ScriptedUiHelpers helpers;
    helpers.answers = {2, std::nullopt};
    DialogSpec spec;
    spec.objectName = u"first"_s;
    // With holdAnswers off, the first scripted answer, 2, is returned without waiting.
    const Outcome<std::optional<int>> immediate = run(helpers.showDialog(nullptr, spec));
    QCOMPARE(immediate.value, std::optional<Answer>(2));

    // From here each call waits until releaseAnswer, which finishes the oldest pending call.
    helpers.holdAnswers = true;
    helpers.answers = {5, 6};
    spec.objectName = u"second"_s;
    auto second = start(helpers.showDialog(nullptr, spec));
    spec.objectName = u"third"_s;
    auto third = start(helpers.showDialog(nullptr, spec));
    // 20 ms of event processing shows that neither call finishes on its own.
    QTest::qWait(20);
    QVERIFY(!second->finished && !third->finished);
    QCOMPARE(helpers.pendingCount(), 2);

    helpers.releaseAnswer();
    QTRY_VERIFY(second->finished);
    // One release finishes only one call; the third still waits.
    QTest::qWait(20);
    QVERIFY(!third->finished);
    QCOMPARE(second->value, std::optional<Answer>(5));
    helpers.releaseAnswer();
    QTRY_VERIFY(third->finished);
    QCOMPARE(third->value, std::optional<Answer>(6));

    // The script ran dry: the dialog reads as closed.
    helpers.holdAnswers = false;
    const Outcome<std::optional<int>> dry = run(helpers.showDialog(nullptr, spec));
    // With the script used up, the answer is empty, the same as a closed dialog.
    QCOMPARE(dry.value, std::optional<Answer>(Answer()));
    // asked holds every spec, the immediate call included: first, second, third and third again,
    // so 4, with "second" at index 1.
    QCOMPARE(helpers.asked.size(), 4);
    QCOMPARE(helpers.asked.at(1).objectName, u"second"_s);
}

void TestDesignSystem::imageViewFallback_data() {
    QTest::addColumn<QString>("file"); // "corrupt" is written by the test
    QTest::addColumn<bool>("loads");
    QTest::newRow("shipped picture") << mediaImage() << true;
    QTest::newRow("missing file") << QStringLiteral(MARLEVO_SOURCE_DIR) + u"/no/such.png"_s
                                  << false;
    // The "corrupt" name is replaced by a real file inside the temporary directory.
    QTest::newRow("corrupt file") << u"corrupt"_s << false;
    QTest::newRow("no path") << QString() << false;
}

void TestDesignSystem::imageViewFallback() {
    QFETCH(QString, file);
    QFETCH(bool, loads);
    // Removed at the end of the test along with the file written into it.
    QTemporaryDir dir;
    if (file == u"corrupt") {
        file = dir.filePath(u"broken.png"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The file begins with the PNG signature, but the rest is not image data, so decoding
        // fails.
        out.write("\x89PNG\r\n\x1a\nthis is not the rest of a picture");
    }
    QWidget window;
    auto* view = new ImageView(&window);
    view->setFallbackText(u"The picture cannot be shown."_s);
    // Only a nonempty path that fails must log the warning; an empty path shows the fallback
    // quietly.
    if (!file.isEmpty() && !loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot show the image"_s));
    view->setImageFile(file);
    // Sized from heightForWidth, so a loaded picture fills the view exactly.
    view->resize(450, view->heightForWidth(450));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* fallback = view->findChild<QWidget*>(u"image_fallback"_s);
    QCOMPARE(view->hasImage(), loads);
    QCOMPARE(fallback->isVisible(), !loads);
    if (loads) {
        // 900 x 400 at half the width keeps its aspect ratio.
        QCOMPARE(view->heightForWidth(450), 200);
        // The grab must match the picture smooth-scaled to 450 x 200 pixel for pixel; RGB32 drops
        // alpha from the comparison.
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected =
            view->image()
                .scaled(450, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, expected);
    } else {
        QVERIFY(!view->errorString().isEmpty());
        QCOMPARE(view->findChild<QLabel*>(u"image_fallback_text"_s)->text(),
                 u"The picture cannot be shown."_s);
        // The fallback icon must carry a pixmap that is not empty.
        QVERIFY(view->findChild<QLabel*>(u"image_fallback_icon"_s)->pixmap().toImage().width() > 0);
    }
}

void TestDesignSystem::snackReplacesAndTimesOut() {
    QWidget top;
    top.resize(600, 400);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // One host per window: a second call returns the same host, and a null window gives none.
    SnackHost* host = SnackHost::ensureFor(&top);
    QVERIFY(host);
    QCOMPARE(SnackHost::ensureFor(&top), host);
    QCOMPARE(SnackHost::ensureFor(nullptr), nullptr);
    QCOMPARE(host->objectName(), u"snack"_s);
    QCOMPARE(host->currentMessage(), QString());

    host->showMessage(u"Saved."_s, 60);
    // The second message replaces the first along with its 60 ms timer.
    host->showMessage(u"Profile updated."_s, 10000);
    QCOMPARE(host->currentMessage(), u"Profile updated."_s);
    // The first message's shorter duration no longer applies.
    QTest::qWait(200);
    QCOMPARE(host->currentMessage(), u"Profile updated."_s);
    QVERIFY(host->isVisible());

    // Bottom centre, also after the window changes size; above a later child.
    const auto centredAtTheBottom = [&top, host] {
        // Centred to within 1 pixel, which allows for halving odd widths, and its bottom edge 24
        // pixels above the window's.
        return qAbs(host->x() + host->width() / 2 - top.width() / 2) <= 1 &&
               host->y() + host->height() == top.height() - 24;
    };
    QVERIFY(centredAtTheBottom());
    top.resize(900, 700);
    // Waited for, since the host moves only after the resize has been handled.
    QTRY_VERIFY(centredAtTheBottom());
    auto* later = new QWidget(&top);
    later->setGeometry(top.rect());
    later->show();
    // The host is raised again, so it is the last child and drawn above the newer sibling.
    QCOMPARE(top.children().constLast(), host);

    host->showMessage(u"Done."_s, 50);
    // After 50 ms the message clears and the host hides.
    QTRY_COMPARE(host->currentMessage(), QString());
    QVERIFY(!host->isVisible());
}

void TestDesignSystem::segmentedSelectorSignalsOnlyChanges() {
    QWidget window;
    auto* selector = new SegmentedSelector(&window);
    // Watching before any segment is added shows that adding segments emits nothing.
    QSignalSpy changed(selector, &SegmentedSelector::currentIndexChanged);
    QCOMPARE(selector->addSegment(AppIcon::headphones, u"Listening"_s), 0);
    QCOMPARE(selector->addSegment(AppIcon::openBook, u"Reading"_s), 1);
    QCOMPARE(selector->addSegment(AppIcon::penAndNote, u"Writing"_s), 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(selector->currentIndex(), 0);
    // The first segment is current after adding, without a signal.
    QVERIFY(changed.isEmpty());

    selector->setCurrentIndex(0);
    // Selecting the current index, or an index out of range such as 7, emits nothing.
    selector->setCurrentIndex(7);
    QVERIFY(changed.isEmpty());
    selector->setCurrentIndex(2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.takeFirst().at(0).toInt(), 2);

    auto* reading = selector->findChild<QToolButton*>(u"segment_1"_s);
    QTest::mouseClick(reading, Qt::LeftButton);
    // A second click on the checked segment keeps it checked, so only one signal arrives.
    QTest::mouseClick(reading, Qt::LeftButton); // already selected: stays, no signal
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.takeFirst().at(0).toInt(), 1);
    QVERIFY(reading->isChecked());

    // Keyboard: Tab to the next segment, Space selects it.
    reading->setFocus();
    QTRY_VERIFY(reading->hasFocus());
    // Tab from the focused segment moves focus to the next segment; Space then selects it with
    // exactly one signal.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* writing = selector->findChild<QToolButton*>(u"segment_2"_s);
    QTRY_VERIFY(writing->hasFocus());
    QTest::keyClick(writing, Qt::Key_Space);
    QCOMPARE(selector->currentIndex(), 2);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!reading->isChecked());

    // Renaming changes the existing button's text in place.
    selector->setSegmentText(1, u"Lecture"_s);
    QCOMPARE(reading->text(), u"Lecture"_s);
}

void TestDesignSystem::markdownHeightFollowsTheDocument() {
    QWidget window;
    window.resize(400, 600);
    auto* view = new MarkdownView(&window);
    // The view starts 100 pixels high and resizes itself to its document.
    view->setGeometry(0, 0, 400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    view->setMarkdownText(u"One line."_s);
    const int oneLine = view->height();
    QString longText;
    for (int i = 0; i < 12; ++i)
        longText += u"A paragraph of **several** words that wraps at a narrow width.\n\n"_s;
    view->setMarkdownText(longText);
    // Twelve wrapped paragraphs must be taller than six single lines.
    QVERIFY2(view->height() > oneLine * 6, qPrintable(QString::number(view->height())));
    QCOMPARE(view->sizeHint().height(), view->height());
    const int wide = view->height();
    // At 200 pixels wide the paragraphs wrap into more lines; the view grows, so no scroll bar
    // appears.
    view->resize(200, view->height());
    QTRY_VERIFY(view->height() > wide);
    QVERIFY(!view->verticalScrollBar()->isVisible());
    QVERIFY(view->toPlainText().contains(u"several words"_s));

    // A link is reported, not followed.
    QSignalSpy anchors(view, &QTextBrowser::anchorClicked);
    // Clicking the link must report it without loading anything: source stays empty and the text
    // is unchanged.
    view->setMarkdownText(u"[more](https://example.org/more)"_s);
    QTextCursor inLink = view->document()->find(u"more"_s);
    // Two characters into the word, so the click lands inside the link rather than on its edge.
    inLink.setPosition(inLink.selectionStart() + 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(inLink).center());
    QTRY_COMPARE(anchors.size(), 1);
    QCOMPARE(view->source(), QUrl());
    QCOMPARE(view->toPlainText(), u"more"_s);
}

void TestDesignSystem::hintBoxTextIsCopyable() {
    QWidget window;
    auto* hint = new HintBox(&window);
    hint->setTitle(u"Network"_s);
    hint->setText(u"The connection was refused (code 503)."_s);
    hint->setTone("error");
    // Selectable text takes focus, so Ctrl+A then Ctrl+C can copy it.
    hint->setSelectable(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QLabel* text = hint->textLabel();
    text->setFocus();
    QTRY_VERIFY(text->hasFocus());
    // Cleared first, so the comparison proves the copy took place.
    QApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), hint->text());
    // The error tone draws its text in onErrorContainer.
    QCOMPARE(text->palette().color(QPalette::WindowText), lightColorScheme().onErrorContainer);

    hint->setSelectable(false);
    // Once not selectable, the label no longer takes focus.
    QCOMPARE(text->focusPolicy(), Qt::NoFocus);
}

QTEST_MAIN(TestDesignSystem)
#include "tst_design_system.moc"
