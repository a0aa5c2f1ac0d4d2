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
// Errors: unreadable catalogues, papers or manifest (files that are not
// regular or exceed the input bounds included); display ids that are empty
// or repeated within a module; question uuids that are empty or repeated
// within the pack; numbers that do not run 1 to N; a question without
// exactly one correct option or with repeated option keys; an option without
// text (a picture item) and without a transcript line "KEY. ..."; a
// translation missing for one of zh, en, es, ar (for an option without text,
// the translated transcript line may stand in); a scoring range whose CEFR
// label is not the TCF level of its scores (A1 to 199, A2 200-299, B1
// 300-399, B2 400-499, C1 500-599, C2 from 600) or that spans two levels; a
// media reference without a cache layout path, without its manifest item,
// without its file or with a file whose size differs from the manifest;
// manifest items with an unsafe or repeated relative path, a missing file or
// a wrong size; media files that are symbolic links or not regular files.
//
// Warnings: translations the content guard rejects (wrong script, severely
// truncated transcript lines), questions whose category or paper id do not
// match their catalogue, papers no catalogue lists, papers that fall back to
// the built-in scoring profile, a sequence of correct keys whose number of
// repeats between consecutive questions is improbable (below 1 %) under a
// uniformly drawn key, a correct option that is the strictly longest in more
// than a third of a paper's questions, manifest items no question uses,
// media files the manifest does not list or that lie outside the layout, and
// a bundle version that does not match the media files.
QList<CheckFinding> checkContentTree(const QString& root);

} // namespace marlevo
