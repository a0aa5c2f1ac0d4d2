// A display-language switch on the home screen, to the repainted window,
// against a repaint of the whole window with nothing changed, measured in the
// same run.
//
// The application runs in a 1280x800 window on the offscreen platform, with
// the application theme, on fake platform services (the media gate open at
// once). A switch sets the next language of en, zh, es, ar (so every cycle
// includes the change to and from right-to-left), lets the layouts that the
// new texts invalidated settle, and repaints the window synchronously
// (QWidget::repaint). The reference marks the window and every widget that
// fills its own background for repainting, lets the (empty) layout queue
// settle and repaints the window the same way, which paints every visible
// widget once. QWidget::repaint of the window alone would repaint only what
// no opaque child covers (here the app bar: the scroll area's viewport fills
// its background), which is no measure of painting the screen; it is printed
// for information. The event loop runs between measured steps, untimed, so
// that work the switch starts in the background (saving the preferences)
// does not pile up.

#include "bench_support.h"
#include "core/i18n/app_strings.h"
#include "presentation/theme/app_theme.h"
#include "support/app_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace marlevo::bench;
using namespace Qt::Literals::StringLiterals;

const QStringList kLanguages{u"en"_s, u"zh"_s, u"es"_s, u"ar"_s};

// Counts the paint events of every widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Processes events until `done` or the time limit; false on the limit.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMillis) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMillis)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Mean time of one step over `iterations` steps, in microseconds; the event
// loop runs after each step, outside the timing.
double timeSteps(const std::function<void()>& step, int iterations) {
    qint64 nanos = 0;
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        timer.start();
        step();
        nanos += timer.nsecsElapsed();
        QCoreApplication::processEvents();
    }
    return static_cast<double>(nanos) / 1000.0 / iterations;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = roundsFromCommandLine(
        app, u"Display-language switch on the home screen against a whole-window repaint"_s, 15);
    marlevo::applyAppTheme(app);

    marlevo::test::AppHarness::Options options;
    options.windowSize = QSize(1280, 800);
    options.language = u"en"_s;
    marlevo::test::AppHarness harness(options);
    harness.start();
    QMainWindow* window = harness.window();
    const auto onHome = [&harness] {
        QWidget* screen = harness.currentScreen();
        return screen != nullptr && screen->objectName() == u"home_screen" && screen->isVisible();
    };
    if (!processEventsUntil(onHome, 10000)) {
        std::fprintf(stderr, "the home screen did not open\n");
        return 1;
    }
    processEventsUntil([] { return false; }, 200); // the first frames and the start-up save
    auto* preferences = harness.registry()->userPreferencesProvider();
    auto* firstTitle = harness.find<QLabel>(u"module_title_0"_s);
    if (firstTitle == nullptr || window->size() != QSize(1280, 800)) {
        std::fprintf(stderr, "no module card on the home screen, or the window is not 1280x800\n");
        return 1;
    }

    // Every switch shows the texts of its language, in its direction.
    QStringList titles;
    for (const QString& code : kLanguages) {
        preferences->setDisplayLanguage(code);
        QCoreApplication::processEvents();
        const bool rightToLeft = code == u"ar";
        if (harness.root()->title() != marlevo::AppStrings::text(code, u"app_title"_s) ||
            titles.contains(firstTitle->text()) ||
            (window->layoutDirection() == Qt::RightToLeft) != rightToLeft) {
            std::fprintf(stderr, "switching to %s did not re-render the home screen\n",
                         qPrintable(code));
            return 1;
        }
        titles.append(firstTitle->text());
    }
    preferences->setDisplayLanguage(kLanguages.front());
    QCoreApplication::processEvents();

    int next = 1;
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    const std::function<void()> switchLanguage = [&] {
        preferences->setDisplayLanguage(kLanguages.at(next));
        next = (next + 1) % static_cast<int>(kLanguages.size());
        settle();
        window->repaint();
    };
    // The widgets whose pixels the window keeps unless they are marked.
    QList<QWidget*> opaque{window};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent))
            opaque.append(w);
    }
    const std::function<void()> repaint = [&] {
        settle();
        for (QWidget* w : std::as_const(opaque))
            w->update();
        window->repaint();
    };
    const std::function<void()> plainRepaint = [&] {
        settle();
        window->repaint();
    };

    // How much each step paints, for information.
    PaintCounter counter;
    app.installEventFilter(&counter);
    repaint();
    const int referencePaints = counter.paints;
    counter.paints = 0;
    for (int i = 0; i < static_cast<int>(kLanguages.size()); ++i) {
        switchLanguage();
        QCoreApplication::processEvents();
    }
    const double switchPaints = counter.paints / static_cast<double>(kLanguages.size());
    app.removeEventFilter(&counter);

    // Warm up (every language's fonts and glyphs once), then size the rounds
    // to about 100 ms of work per measurement, whole language cycles.
    timeSteps(switchLanguage, 2 * static_cast<int>(kLanguages.size()));
    timeSteps(repaint, 4);
    const auto iterationsFor = [](double micros, int multiple) {
        const int n = std::clamp(static_cast<int>(100000.0 / std::max(micros, 1.0)), 4, 2000);
        return (n + multiple - 1) / multiple * multiple;
    };
    const int cycle = static_cast<int>(kLanguages.size());
    const int switchIterations = iterationsFor(timeSteps(switchLanguage, cycle), cycle);
    const int repaintIterations = iterationsFor(timeSteps(repaint, cycle), 1);
    const int plainIterations = iterationsFor(timeSteps(plainRepaint, cycle), 1);

    std::vector<double> switchMicros;
    std::vector<double> repaintMicros;
    std::vector<double> plainMicros;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            repaintMicros.push_back(timeSteps(repaint, repaintIterations));
            switchMicros.push_back(timeSteps(switchLanguage, switchIterations));
        } else {
            switchMicros.push_back(timeSteps(switchLanguage, switchIterations));
            repaintMicros.push_back(timeSteps(repaint, repaintIterations));
        }
        plainMicros.push_back(timeSteps(plainRepaint, plainIterations));
    }

    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r)
        roundRatios.push_back(switchMicros[r] / repaintMicros[r]);
    const double switchMedian = median(switchMicros);
    const double repaintMedian = median(repaintMicros);
    const auto [switchLo, switchHi] = std::minmax_element(switchMicros.begin(), switchMicros.end());
    const auto [paintLo, paintHi] = std::minmax_element(repaintMicros.begin(), repaintMicros.end());
    std::printf("window %dx%d, languages %s\n", window->width(), window->height(),
                qPrintable(kLanguages.join(u"->"_s)));
    std::printf("rounds: %d; median of the per-step mean of each round\n", rounds);
    std::printf("paint events: %d in a whole-window repaint, %.1f in a switch (mean of a cycle)\n",
                referencePaints, switchPaints);
    std::printf("whole-window repaint: %.1f us (rounds %.1f..%.1f us, %d per round)\n",
                repaintMedian, *paintLo, *paintHi, repaintIterations);
    std::printf("window->repaint() alone (uncovered parts only): %.1f us (%d per round)\n",
                median(plainMicros), plainIterations);
    std::printf("language switch and repaint: %.1f us (rounds %.1f..%.1f us, %d per round)\n",
                switchMedian, *switchLo, *switchHi, switchIterations);
    std::printf("median of the per-round ratios: %.2f\n", median(roundRatios));
    std::printf("figure language_switch_ratio = %.2f (goal <= 3)\n", switchMedian / repaintMedian);
    return 0;
}
