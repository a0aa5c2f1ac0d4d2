#pragma once

#include "application/media_bundle_bootstrap_state.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace marlevo {

class Chip;
class HintBox;
class MetricTile;

// The progress of the first-launch media download, shown alone in the
// window until the bundle is in place.
class MediaBootstrapScreen : public QWidget {
    Q_OBJECT
public:
    explicit MediaBootstrapScreen(std::function<void()> retry, QWidget* parent = nullptr);

    // Shows a state in a display language; nothing else is kept.
    void render(const QString& language, const MediaBundleBootstrapState& state);

private:
    std::function<void()> m_retry;
    QLabel* m_title;
    QLabel* m_hint;
    QLabel* m_description;
    Chip* m_prepareChip;
    Chip* m_downloadChip;
    QLabel* m_status;
    QLabel* m_keepOpen;
    QLabel* m_percent;
    QProgressBar* m_bar;
    MetricTile* m_files;
    MetricTile* m_bytes;
    MetricTile* m_speed;
    MetricTile* m_eta;
    MetricTile* m_parallel;
    HintBox* m_currentItem;
    HintBox* m_error;
    QPushButton* m_retryButton;
};

} // namespace marlevo
