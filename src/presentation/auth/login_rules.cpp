/*
 * Checks the sign-in or account-creation form on trimmed text and returns the string key of the
 * first rule it breaks, or nothing when it passes.
 */
#include "presentation/auth/login_rules.h"

#include <QList>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

std::optional<QString> loginValidationErrorKey(const QString& email, const QString& password,
                                               const QString& nickname, bool isSignUp) {
    const QString e = email.trimmed();
    const QString p = password.trimmed();
    if (e.isEmpty() || p.isEmpty())
        return u"login_fields_required"_s;
    if (!e.contains(u'@'))
        return u"login_email_invalid"_s;
    // This counts code points, not UTF-16 units, so six emoji pass while "abc12" (five characters)
    // fails.
    if (p.toUcs4().size() < kMinPasswordLength)
        return u"login_password_too_short"_s;
    if (isSignUp && nickname.trimmed().isEmpty())
        return u"nickname_required"_s;
    return std::nullopt;
}

} // namespace marlevo
