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

// The paragraphs of an article: `counts` gives the number of transcript lines
// (sentences) in each paragraph, in order; they are joined with a space.
// Without counts every line is a paragraph. Throws ToolError when the counts
// are not positive or do not add up to the lines.
QStringList articleParagraphs(const QStringList& sentences, const QList<int>& counts);

// The passage of a reading question drawn as the document it is (notice,
// letter, email, advertisement, article, form, message). Throws ToolError on
// an unknown kind.
QImage renderDocument(const MediaQuestion& question);

} // namespace marlevo::media
