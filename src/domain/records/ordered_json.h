#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace marlevo {

// Compact JSON text of an object whose members are written in the order
// given. QJsonObject keeps its keys sorted, so the records that must keep
// their member order in stored text are written through this instead.
// Values are encoded exactly as QJsonDocument encodes them.
QByteArray orderedJsonObjectText(const QList<std::pair<QString, QJsonValue>>& members);

} // namespace marlevo
