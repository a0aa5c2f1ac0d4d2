#pragma once

#include "application/registry/notifier.h"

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

// The practice mode chosen for the next session; starts as the mock exam.
class PracticeModeNotifier : public Notifier<PracticeMode> {
    Q_OBJECT
public:
    explicit PracticeModeNotifier(QObject* parent = nullptr)
        : Notifier(PracticeMode::mockExam, parent) {}
    // Publishes only when the mode changes.
    void setMode(PracticeMode mode) { publishIfChanged(mode); }
};

// The reading prompt view shared by the intro, quiz and review screens;
// starts with the image.
class ReadingPromptViewNotifier : public Notifier<ReadingPromptViewMode> {
    Q_OBJECT
public:
    explicit ReadingPromptViewNotifier(QObject* parent = nullptr)
        : Notifier(ReadingPromptViewMode::image, parent) {}
    void setMode(ReadingPromptViewMode mode) { publishIfChanged(mode); }
};

} // namespace marlevo
