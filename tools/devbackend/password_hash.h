#pragma once

#include <QByteArray>

namespace marlevo::devbackend {

// bcrypt ("$2b$", cost 10, as the hosted auth service uses) through libcrypt.
QByteArray hashPassword(const QByteArray& password);
bool verifyPassword(const QByteArray& password, const QByteArray& hash);

} // namespace marlevo::devbackend
