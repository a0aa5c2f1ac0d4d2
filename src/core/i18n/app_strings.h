#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace marlevo {

// The UI string table: every visible text of the interface, by display
// language and key. Texts carry no placeholders; screens join them with
// separators and values themselves.
namespace AppStrings {

// The text of key in language. The language's map is chosen by exact
// comparison (callers pass normalised codes); a language without a map reads
// the English one. A key missing from the chosen map falls back to its
// English text, and a key missing there too comes back as itself.
QString text(const QString& language, const QString& key);

// Every key of the table, in table order.
const QStringList& keys();

// The map of one display language ("en", "zh", "es", "ar", exact), or nullptr
// when the language has none. Built once, on first use.
const QHash<QString, QString>* mapFor(const QString& language);

} // namespace AppStrings
} // namespace marlevo
