#pragma once

#include <QString>

namespace marlevo {

// How strictly a session runs.
enum class PracticeMode { mockExam, relaxed, wrongBook };

// Lower-cases the code (no trimming): "mock"/"exam"/"mockexam",
// "relaxed"/"practice"/"easy", "wrongbook"/"wrong"/"mistakes"; anything else
// is the mock exam.
PracticeMode practiceModeFromCode(const QString& code);
// "mock", "relaxed" or "wrongbook": the stored and transmitted form.
QString practiceModeCode(PracticeMode mode);
// UI string keys of the mode's label and description.
QString practiceModeLabelKey(PracticeMode mode);
QString practiceModeDescriptionKey(PracticeMode mode);

// How a reading prompt is shown: its scanned image or its text.
enum class ReadingPromptViewMode { image, text };
QString readingPromptViewModeLabelKey(ReadingPromptViewMode mode);

} // namespace marlevo
