// The reference program of bench_startup: a bare QApplication and an empty
// QMainWindow of the host window's size. Prints the first-frame line (see
// first_frame_probe.h) once the window has painted, then ends.

#include "first_frame_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

int main(int argc, char** argv) {
    QElapsedTimer mainTimer;
    mainTimer.start();
    QApplication app(argc, argv);
    marlevo::bench::FirstFrameProbe probe(QStringLiteral("bare_window"), mainTimer);
    app.installEventFilter(&probe);

    QMainWindow window;
    window.setObjectName(QStringLiteral("bare_window"));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
