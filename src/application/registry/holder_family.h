#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace marlevo {

// One holder per text key (a paper's display id, a module key), created on
// first use of that key and kept for the whole run.
template <class Holder> class HolderFamily {
public:
    using Factory = std::function<std::unique_ptr<Holder>(const QString& key)>;

    explicit HolderFamily(Factory factory)
        : m_factory(std::move(factory)) {}

    Holder* get(const QString& key) {
        auto it = m_holders.constFind(key);
        if (it == m_holders.cend())
            it = m_holders.insert(key, std::shared_ptr<Holder>(m_factory(key)));
        return it->get();
    }

    QStringList keys() const { return m_holders.keys(); }

private:
    Factory m_factory;
    QHash<QString, std::shared_ptr<Holder>> m_holders;
};

} // namespace marlevo
