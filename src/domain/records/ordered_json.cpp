#include "domain/records/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace marlevo {

namespace {

// One value as QJsonDocument writes it: the only element of a compact array.
QByteArray valueText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray orderedJsonObjectText(const QList<std::pair<QString, QJsonValue>>& members) {
    QByteArray out;
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        out.append(valueText(key));
        out.append(':');
        out.append(valueText(value));
    }
    out.append('}');
    return out;
}

} // namespace marlevo
