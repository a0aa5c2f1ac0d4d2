#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace marlevo::test {

// Runs a task to completion on the event loop and gives its value, or the
// text of the exception it threw. (QCoro::waitFor swallows exceptions and
// then waits forever, so it is not used here.)
template <class T> struct Outcome {
    std::optional<T> value;
    QString error;
    bool finished = false;
};

namespace detail {

template <class T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->finished = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> out) {
    try {
        co_await std::move(task);
        out->value = true;
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->finished = true;
}

template <class T> void waitUntilFinished(const Outcome<T>& out, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!out.finished && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

} // namespace detail

template <class T> Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto out = std::make_shared<Outcome<T>>();
    detail::capture(std::move(task), out);
    detail::waitUntilFinished(*out, timeoutMs);
    if (!out->finished)
        out->error = QStringLiteral("timed out");
    return *out;
}

// Runs a task without a value; gives the text of its exception, or empty.
inline QString runVoid(QCoro::Task<> task, int timeoutMs = 20000) {
    auto out = std::make_shared<Outcome<bool>>();
    detail::captureVoid(std::move(task), out);
    detail::waitUntilFinished(*out, timeoutMs);
    return out->finished ? out->error : QStringLiteral("timed out");
}

inline QByteArray jsonBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A fixture file of tests/fixtures.
inline QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(MARLEVO_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace marlevo::test
