#pragma once

#include "media_question.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace marlevo::media {

// The parts of a letter or an e-mail: an opening line ("Madame, Monsieur,"),
// the body paragraphs and a signature, which may share the last transcript
// line with the closing sentence ("... distinguées. Clara Meunier").
struct LetterParts {
    QString salutation;
    QStringList body;
    QString signature;
};
LetterParts splitLetter(const QStringList& lines);

// The passage of a reading question drawn as the document it is (notice,
// letter, email, advertisement, article, form, message). Throws ToolError on
// an unknown kind.
QImage renderDocument(const MediaQuestion& question);

} // namespace marlevo::media
