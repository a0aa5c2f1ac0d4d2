#pragma once

// The per-language tables behind AppStrings; only app_strings*.cpp include this.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

namespace marlevo::AppStrings::tables {

using StringMap = QHash<QString, QString>;

struct Entry {
    QStringView key;
    QStringView text;
};

StringMap buildMap(std::span<const Entry> entries);

// The keys of the English table, in table order.
const QStringList& keyOrder();

const StringMap& english();
const StringMap& chinese();
const StringMap& spanish();
const StringMap& arabic();

} // namespace marlevo::AppStrings::tables
