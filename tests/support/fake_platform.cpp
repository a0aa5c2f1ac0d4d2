/*
 * Roots a real Qt file system at a "support" folder inside a fresh temporary directory.
 */
#include "support/fake_platform.h"

namespace marlevo::test {

TempFileSystem::TempFileSystem()
    : m_files(m_dir.path() + QStringLiteral("/support")) {}

QString TempFileSystem::applicationSupportDirectory() const {
    return m_files.applicationSupportDirectory();
}

} // namespace marlevo::test
