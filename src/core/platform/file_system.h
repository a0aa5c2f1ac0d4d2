#pragma once

#include <QString>

namespace marlevo {

// Local files, and the application's own support directory below which it
// keeps its data (the media cache, the key-value store).
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Absolute path of the application support directory; it may not exist yet.
    virtual QString applicationSupportDirectory() const = 0;

    virtual bool exists(const QString& path) const = 0;
    // -1 when the file does not exist.
    virtual qint64 fileSize(const QString& path) const = 0;
    // Creates the directory and its parents; true when it exists afterwards.
    virtual bool ensureDirectory(const QString& path) = 0;
    // True when the file no longer exists afterwards.
    virtual bool removeFile(const QString& path) = 0;
    // Moves a file over an existing target in one step where the platform allows.
    virtual bool replaceFile(const QString& from, const QString& to) = 0;
};

} // namespace marlevo
