#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace marlevo {

// A persistent store of texts by key. A write is durable once it completes;
// failures throw std::runtime_error with the reason.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<> setString(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace marlevo
