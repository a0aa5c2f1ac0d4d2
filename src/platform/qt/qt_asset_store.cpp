/*
 * Reads asset bytes below a root that always ends with "/", so the root and a relative path join
 * by plain concatenation. loadText completes at once with the result of the synchronous readText.
 * Failures throw std::runtime_error naming the requested path.
 */
#include "platform/qt/qt_asset_store.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace marlevo {

QtAssetStore::QtAssetStore(QString root)
    : m_root(std::move(root)) {
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

QCoro::Task<QByteArray> QtAssetStore::loadText(QString path) {
    co_return readText(path);
}

QByteArray QtAssetStore::readText(const QString& path) const {
    // Asset paths are relative to the root; a leading slash or ".." never
    // leaves it.
    QString relative = QDir::cleanPath(path);
    // cleanPath folds ".." segments, so "a/../../b" becomes "../b" and is rejected below. Leading
    // slashes are stripped, so "/x" reads root + "x".
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.isEmpty() || relative == QLatin1String("..") ||
        relative.startsWith(QLatin1String("../"))) {
        throw std::runtime_error(QStringLiteral("Asset not found: %1").arg(path).toStdString());
    }
    QFile file(m_root + relative);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("Asset not found: %1 (%2)").arg(path, file.errorString()).toStdString());
    }
    return file.readAll();
}

} // namespace marlevo
