/*
 * Holds the fixed module list and the small rules the home screen uses for its grid size and its
 * user menu.
 */
#include "presentation/home/home_rules.h"

#include "core/i18n/language_support.h"

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

const QList<ModuleEntry>& homeModuleEntries() {
    // The list is built once on the first call; the reserved speaking and writing entries are
    // disabled and have no route.
    static const QList<ModuleEntry> entries = {
        {u"module_listening"_s, u"module_listening_desc"_s, ModuleEntry::Icon::headphones, true,
         u"/listening"_s},
        {u"module_reading"_s, u"module_reading_desc"_s, ModuleEntry::Icon::openBook, true,
         u"/reading"_s},
        {u"module_speaking"_s, u"module_reserved_desc"_s, ModuleEntry::Icon::speakingPerson, false,
         QString()},
        {u"module_writing"_s, u"module_reserved_desc"_s, ModuleEntry::Icon::penAndNote, false,
         QString()},
    };
    return entries;
}

int homeGridColumns(int availableWidth) {
    // For example, a width of 1024 gives two columns and 1023 gives one.
    return availableWidth >= kHomeTwoColumnWidth ? 2 : 1;
}

double homeCardAspectRatio(int columns) {
    return columns >= 2 ? 2.8 : 2.4;
}

QString userMenuEmail(const BackendUser& user) {
    return user.email.value_or(QString()).trimmed();
}

QString userMenuDisplayName(const BackendUser& user) {
    if (user.userMetadata) {
        const QJsonValue name = user.userMetadata->value("display_name"_L1);
        // A display name that is not a JSON string, or is blank after trimming, falls back to the
        // e-mail address.
        if (name.isString()) {
            const QString trimmed = name.toString().trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return userMenuEmail(user);
}

QString avatarLetter(const QString& name) {
    if (name.isEmpty())
        return {};
    // A letter outside the basic plane is two code units: keep both.
    const qsizetype length = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QStringList homeLanguageCodes() {
    return LanguageSupport::displayLanguages();
}

} // namespace marlevo
