/*
 * Serves asset text from memory to coroutine callers, counting each read per path, and can wait a
 * millisecond on a timer before answering.
 */
#include "support/fake_asset_store.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace marlevo::test {

QCoro::Task<QByteArray> FakeAssetStore::loadText(QString path) {
    // The count goes up before the lookup, so reads of missing paths are counted too.
    m_reads[path] += 1;
    if (m_asynchronous)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    const auto it = m_files.constFind(path);
    if (it == m_files.cend())
        throw std::runtime_error(QStringLiteral("Asset not found: %1").arg(path).toStdString());
    co_return *it;
}

} // namespace marlevo::test
