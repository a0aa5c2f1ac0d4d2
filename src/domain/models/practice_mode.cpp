/*
 * Maps practice modes to and from their stored codes and UI string keys. Parsing accepts several
 * aliases per mode and falls back to the mock exam. Writing produces one code per mode, so reading
 * and then writing turns an alias such as "easy" into "relaxed".
 */
#include "domain/models/practice_mode.h"

namespace marlevo {

PracticeMode practiceModeFromCode(const QString& code) {
    const QString lower = code.toLower();
    // Matching is exact after lower-casing only, so " Relaxed" with a space is not matched and
    // becomes the mock exam.
    if (lower == u"relaxed" || lower == u"practice" || lower == u"easy")
        return PracticeMode::relaxed;
    if (lower == u"wrongbook" || lower == u"wrong" || lower == u"mistakes")
        return PracticeMode::wrongBook;
    // Every unmatched code, the empty one included, lands here.
    return PracticeMode::mockExam;
}

QString practiceModeCode(PracticeMode mode) {
    switch (mode) {
    case PracticeMode::relaxed:
        return QStringLiteral("relaxed");
    case PracticeMode::wrongBook:
        return QStringLiteral("wrongbook");
    case PracticeMode::mockExam:
        // The mock exam breaks out to share the fallback return below.
        break;
    }
    return QStringLiteral("mock");
}

QString practiceModeLabelKey(PracticeMode mode) {
    switch (mode) {
    case PracticeMode::relaxed:
        return QStringLiteral("mode_relaxed");
    case PracticeMode::wrongBook:
        return QStringLiteral("mode_wrongbook");
    case PracticeMode::mockExam:
        break;
    }
    return QStringLiteral("mode_mock_exam");
}

QString practiceModeDescriptionKey(PracticeMode mode) {
    // The label key plus a suffix, e.g. "mode_relaxed" gives "mode_relaxed_desc".
    return practiceModeLabelKey(mode) + QStringLiteral("_desc");
}

QString readingPromptViewModeLabelKey(ReadingPromptViewMode mode) {
    // Every mode other than text gives the image key.
    return mode == ReadingPromptViewMode::text ? QStringLiteral("reading_view_text")
                                               : QStringLiteral("reading_view_image");
}

} // namespace marlevo
