#pragma once

#include "application/registry/notifier.h"
#include "domain/models/practice_mode.h"

namespace marlevo {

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
