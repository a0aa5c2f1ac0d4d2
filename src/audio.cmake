# Question audio: the audio player seam, its Qt Multimedia implementation
# and the quiz audio controller.

target_sources(marlevo_core PRIVATE
    application/quiz_audio_notifier.cpp
    application/quiz_audio_notifier.h
    application/quiz_audio_state.cpp
    application/quiz_audio_state.h
    core/platform/audio_player.cpp
    core/platform/audio_player.h
    core/platform/pending_operation.h
)

target_sources(marlevo_platform_qt PRIVATE
    core/platform/qt_audio_player.cpp
    core/platform/qt_audio_player.h
)
target_link_libraries(marlevo_platform_qt PUBLIC Qt6::Multimedia)
