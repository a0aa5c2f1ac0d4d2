#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace marlevo {

// One catalogue entry: a paper of a module and where its file is.
struct ListeningTestMetadata {
    QString paperId;
    QString displayId;
    QString displayText;
    QString title;
    QString assetPath;

    friend bool operator==(const ListeningTestMetadata&, const ListeningTestMetadata&) = default;
};

// A module's catalogue, in file order.
struct ListeningTestsMetadata {
    QList<ListeningTestMetadata> items;

    // Reads a catalogue file's top-level object. Throws FormatError when
    // `data` is not an object or `items` not an array (absent is allowed).
    static ListeningTestsMetadata fromJson(const QJsonObject& json);
    static ListeningTestsMetadata fromJsonBytes(const QByteArray& bytes);

    // The first entry whose display id matches exactly.
    std::optional<ListeningTestMetadata> findByDisplayId(const QString& displayId) const;

    friend bool operator==(const ListeningTestsMetadata&, const ListeningTestsMetadata&) = default;
};

} // namespace marlevo
