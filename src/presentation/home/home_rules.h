#pragma once

#include "core/config/backend_client.h"

#include <QList>
#include <QString>

namespace marlevo {

// One card of the module hub.
struct ModuleEntry {
    QString titleKey;
    QString descriptionKey;
    enum class Icon { headphones, openBook, speakingPerson, penAndNote } icon;
    bool enabled = false;
    QString route; // empty for a reserved module
};

// Listening, reading, speaking, writing, in this order.
const QList<ModuleEntry>& homeModuleEntries();

// The widest the card grid gets, in logical pixels.
inline constexpr int kHomeGridMaxWidth = 1100;
// Two columns from this available width up, one below it.
inline constexpr int kHomeTwoColumnWidth = 1024;
int homeGridColumns(int availableWidth);
// Card width to height: 2.8 with two columns, 2.4 with one.
double homeCardAspectRatio(int columns);

// The name the user menu shows: the metadata's display name, else the
// e-mail address (both trimmed); empty when both are empty (the caller
// shows the "nickname" text then).
QString userMenuDisplayName(const BackendUser& user);
// The e-mail address, trimmed; empty when there is none.
QString userMenuEmail(const BackendUser& user);
// The first character of a name, upper-cased; empty for an empty name.
QString avatarLetter(const QString& name);

// The display languages of the drop-down, in menu order.
QStringList homeLanguageCodes();

} // namespace marlevo
