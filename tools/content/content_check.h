#pragma once

#include <QList>
#include <QString>

namespace marlevo {

// One problem found in a content tree.
struct CheckFinding {
    enum class Severity { error, warning };

    Severity severity = Severity::error;
    // The file, relative to the content root ("assets/data/listening_test1.json").
    QString file;
    // Where in the file ("q07", "item 3"), or empty.
    QString where;
    QString message;

    // "error: FILE q07: message"
    QString line() const;
};

// Checks a content tree: ROOT/assets/data (catalogues, papers, the media
// bundle manifest) and ROOT/assets/media. Every problem is reported, in the
// order it is found; nothing stops the check early.
//
// Errors: unreadable catalogues, papers or manifest; display ids that are
// empty or repeated within a module; question uuids that are empty or
// repeated within the pack; numbers that do not run 1 to N; a question
// without exactly one correct option or with repeated option keys; a
// translation missing for one of zh, en, es, ar; a media reference without a
// cache layout path, without its manifest item, without its file or with a
// file whose size differs from the manifest; manifest items with an unsafe
// or repeated relative path, a missing file or a wrong size.
//
// Warnings: translations the content guard rejects (wrong script, severely
// truncated transcript lines), questions whose category or paper id do not
// match their catalogue, papers no catalogue lists, manifest items no
// question uses, media files the manifest does not list or that lie outside
// the layout, and a bundle version that does not match the media files.
QList<CheckFinding> checkContentTree(const QString& root);

} // namespace marlevo
