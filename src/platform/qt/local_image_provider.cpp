/*
 * Creates a provider only for a trimmed path that names an existing regular file. Decoding waits
 * until load(), which can still return a null image.
 */
#include "platform/qt/local_image_provider.h"

#include <QFileInfo>
#include <QImage>

namespace marlevo {

QImage LocalImageProvider::load() const {
    return QImage(m_filePath);
}

std::optional<LocalImageProvider> createLocalImageProvider(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !QFileInfo(trimmed).isFile())
        return std::nullopt;
    return LocalImageProvider(trimmed);
}

} // namespace marlevo
