#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace marlevo::test {

// Runs a task to completion on the event loop and gives its value, or the
// text of the exception it threw.
template <class T> struct Outcome {
    std::optional<T> value;
    QString error;
};

template <class T> Outcome<T> run(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        out.value = QCoro::waitFor(std::move(task));
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

inline QByteArray jsonBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A fixture file of tests/fixtures.
inline QByteArray fixture(const QString& name) {
    QFile file(qEnvironmentVariable("MARLEVO_TEST_DATA") + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace marlevo::test
