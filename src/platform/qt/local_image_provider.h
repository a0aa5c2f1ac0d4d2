#pragma once

#include <QString>

#include <optional>

class QImage;

namespace marlevo {

// An image source for a local file: the screens show its image, or their
// error fallback when the file cannot be decoded.
class LocalImageProvider {
public:
    explicit LocalImageProvider(QString filePath)
        : m_filePath(std::move(filePath)) {}

    const QString& filePath() const { return m_filePath; }
    // Reads and decodes the file; a null image when it cannot.
    QImage load() const;

private:
    QString m_filePath;
};

// None when the trimmed path is empty or no file exists there.
std::optional<LocalImageProvider> createLocalImageProvider(const QString& path);

} // namespace marlevo
