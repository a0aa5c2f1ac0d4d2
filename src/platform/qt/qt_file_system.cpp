/*
 * Maps the file-system interface onto Qt and the C library: queries, folder creation and removal
 * go through QFileInfo, QDir and QFile, and replacement through rename.
 */
#include "platform/qt/qt_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace marlevo {

QtFileSystem::QtFileSystem(QString supportDirectory)
    : m_supportDirectory(std::move(supportDirectory)) {}

QString QtFileSystem::applicationSupportDirectory() const {
    // An empty directory given at construction falls back to the platform's writable application
    // data location.
    if (!m_supportDirectory.isEmpty())
        return m_supportDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool QtFileSystem::exists(const QString& path) const {
    return QFileInfo::exists(path);
}

qint64 QtFileSystem::fileSize(const QString& path) const {
    const QFileInfo info(path);
    // Directories and missing paths both report -1, so 0 means an empty regular file.
    return info.isFile() ? info.size() : -1;
}

bool QtFileSystem::ensureDirectory(const QString& path) {
    return QDir().mkpath(path);
}

bool QtFileSystem::removeFile(const QString& path) {
    // A path that is already absent counts as removed.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool QtFileSystem::replaceFile(const QString& from, const QString& to) {
    // rename(2) replaces the target atomically on POSIX systems.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace marlevo
