#pragma once

#include <QString>

#include <optional>

namespace marlevo {

// The shortest password an account takes.
inline constexpr int kMinPasswordLength = 6;
// The longest nickname the fields take.
inline constexpr int kMaxNicknameLength = 40;

// The string key of the first check the sign-in or account-creation form
// fails, on the trimmed inputs, in this order: e-mail or password empty,
// no "@" in the e-mail, a password shorter than six characters, and (for
// account creation only) an empty nickname. Nothing when the form is fine.
std::optional<QString> loginValidationErrorKey(const QString& email, const QString& password,
                                               const QString& nickname, bool isSignUp);

} // namespace marlevo
