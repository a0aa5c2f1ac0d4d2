/*
 * Builds the bootstrap page's widget tree once in the constructor and keeps pointers to each part
 * that changes. render rewrites only texts, chip looks, progress values and visibility from one
 * state, so it can be called again for every published state or a new language. The retry callback
 * handed in is run when the retry button is clicked.
 */
#include "app/media_bootstrap_screen.h"

#include "app/media_bootstrap_rules.h"
#include "core/i18n/app_strings.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/card.h"
#include "presentation/widgets/chip.h"
#include "presentation/widgets/hint_box.h"
#include "presentation/widgets/metric_tile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

namespace {

void applyLook(Chip* chip, BootstrapChipLook look, AppIcon own) {
    // A done chip swaps its own icon for a check mark; the other looks keep their own icon and
    // differ only in tone.
    switch (look) {
    case BootstrapChipLook::done:
        chip->setIcon(AppIcon::check);
        chip->setTone("primaryContainer");
        break;
    case BootstrapChipLook::active:
        chip->setIcon(own);
        chip->setTone("secondaryContainer");
        break;
    case BootstrapChipLook::muted:
        chip->setIcon(own);
        chip->setTone("muted");
        break;
    }
    // Also kept as a dynamic property holding the enum as an int: muted 0, active 1, done 2.
    chip->setProperty("look", static_cast<int>(look));
}

} // namespace

MediaBootstrapScreen::MediaBootstrapScreen(std::function<void()> retry, QWidget* parent)
    : QWidget(parent)
    , m_retry(std::move(retry))
    , m_title(new QLabel)
    , m_hint(new QLabel)
    , m_description(new QLabel)
    , m_prepareChip(new Chip)
    , m_downloadChip(new Chip)
    , m_status(new QLabel)
    , m_keepOpen(new QLabel)
    , m_percent(new QLabel)
    , m_bar(new QProgressBar)
    , m_files(new MetricTile)
    , m_bytes(new MetricTile)
    , m_speed(new MetricTile)
    , m_eta(new MetricTile)
    , m_parallel(new MetricTile)
    , m_currentItem(new HintBox)
    , m_error(new HintBox)
    , m_retryButton(new QPushButton) {
    setObjectName(u"media_bootstrap_screen"_s);
    // Icon colours are taken from the light scheme once here; render does not recolour them.
    const ColorScheme& colors = lightColorScheme();

    // The whole page scrolls, so the card stays reachable in a window smaller than its content.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 24, 24, 24);

    auto* card = new Card;
    card->setObjectName(u"bootstrap_card"_s);
    card->setMaximumWidth(760);
    auto* row = new QHBoxLayout;
    // Stretches of 1, 100 and 1 around a card capped at 760 pixels keep it centred; the vertical
    // stretches centre it the same way.
    row->addStretch(1);
    row->addWidget(card, 100);
    row->addStretch(1);
    pageLayout->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);
    auto* body = card->layout();
    body->setSpacing(16);

    // Header: icon tile, title and hint.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* tile = new QLabel;
    tile->setObjectName(u"bootstrap_icon"_s);
    // A fixed 56 pixel tile holds a 32 pixel icon drawn at the screen's pixel ratio.
    tile->setFixedSize(56, 56);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(
        appIconPixmap(AppIcon::cloudDownload, colors.onPrimaryContainer, 32, devicePixelRatioF()));
    setRole(tile, "iconTile");
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title->setObjectName(u"bootstrap_title"_s);
    m_title->setFont(typeFont(TypeRole::headlineSmall, m_title->font()));
    m_hint->setObjectName(u"bootstrap_hint"_s);
    setTone(m_hint, "muted");
    titles->addWidget(m_title);
    titles->addWidget(m_hint);
    header->addLayout(titles, 1);
    body->addLayout(header);

    m_description->setObjectName(u"bootstrap_description"_s);
    m_description->setWordWrap(true);
    body->addWidget(m_description);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_prepareChip->setObjectName(u"chip_prepare"_s);
    m_downloadChip->setObjectName(u"chip_download"_s);
    chips->addWidget(m_prepareChip);
    chips->addWidget(m_downloadChip);
    chips->addStretch(1);
    body->addLayout(chips);

    auto* statusRow = new QHBoxLayout;
    auto* statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(2);
    m_status->setObjectName(u"bootstrap_status"_s);
    QFont bold = typeFont(TypeRole::titleMedium, m_status->font());
    bold.setWeight(QFont::Bold);
    m_status->setFont(bold);
    m_keepOpen->setObjectName(u"bootstrap_keep_open"_s);
    m_keepOpen->setWordWrap(true);
    setTone(m_keepOpen, "muted");
    statusTexts->addWidget(m_status);
    statusTexts->addWidget(m_keepOpen);
    statusRow->addLayout(statusTexts, 1);
    m_percent->setObjectName(u"bootstrap_percent"_s);
    QFont large = typeFont(TypeRole::headlineSmall, m_percent->font());
    large.setPixelSize(32);
    large.setWeight(QFont::Bold);
    m_percent->setFont(large);
    setTone(m_percent, "primary");
    statusRow->addWidget(m_percent, 0, Qt::AlignVCenter);
    body->addLayout(statusRow);

    m_bar->setObjectName(u"bootstrap_progress"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    body->addWidget(m_bar);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    const std::pair<MetricTile*, const char16_t*> tiles[] = {{m_files, u"metric_files"},
                                                             {m_bytes, u"metric_bytes"},
                                                             {m_speed, u"metric_speed"},
                                                             {m_eta, u"metric_eta"},
                                                             {m_parallel, u"metric_parallel"}};
    // Object names come from the table, so each metric tile gets its name in one place.
    for (const auto& [metric, name] : tiles) {
        metric->setObjectName(QString::fromUtf16(name));
        metrics->addWidget(metric);
    }
    metrics->addStretch(1);
    body->addLayout(metrics);

    m_currentItem->setObjectName(u"bootstrap_current_item"_s);
    m_currentItem->setSelectable(true);
    m_currentItem->setTone("muted");
    body->addWidget(m_currentItem);
    m_error->setObjectName(u"bootstrap_error"_s);
    m_error->setSelectable(true);
    m_error->setTone("error");
    body->addWidget(m_error);

    m_retryButton->setObjectName(u"bootstrap_retry"_s);
    m_retryButton->setIcon(appIcon(AppIcon::refresh, colors.onPrimary));
    setRole(m_retryButton, "filled");
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(m_retryButton);
    retryRow->addStretch(1);
    body->addLayout(retryRow);
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        // Called only when set, since calling an empty std::function throws.
        if (m_retry)
            m_retry();
    });
}

void MediaBootstrapScreen::render(const QString& language, const MediaBundleBootstrapState& state) {
    // Looks up a string key in the display language passed to this render.
    const auto t = [&language](const char16_t* key) {
        return AppStrings::text(language, QString::fromUtf16(key));
    };
    const bool failed = state.phase == MediaBundleBootstrapPhase::failed;
    m_title->setText(t(u"media_bootstrap_title"));
    m_hint->setText(t(u"media_bootstrap_one_time_hint"));
    m_description->setText(t(u"media_bootstrap_desc"));
    m_prepareChip->setText(t(u"media_bootstrap_stage_prepare"));
    m_downloadChip->setText(t(u"media_bootstrap_stage_download"));
    applyLook(m_prepareChip, prepareChipLook(state.phase), AppIcon::inventory);
    applyLook(m_downloadChip, downloadChipLook(state.phase), AppIcon::downloading);
    m_status->setText(AppStrings::text(language, bootstrapStatusKey(state.phase)));
    m_keepOpen->setText(t(u"media_bootstrap_keep_open"));
    m_percent->setText(bootstrapPercentText(state));

    if (failed) {
        // A range of 0 to 0 turns the bar into a busy indicator, as no progress figure means
        // anything after a failure.
        m_bar->setRange(0, 0); // indeterminate
    } else {
        // A range of 1000 gives tenths of a percent: progress 0.4567 sets the value 457.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::lround(state.progress() * 1000.0)));
    }

    m_files->setLabel(t(u"media_bootstrap_progress_files"));
    m_files->setValue(QString::number(state.completedItems) + u"/"_s +
                      QString::number(state.totalItems));
    m_bytes->setLabel(t(u"media_bootstrap_progress_bytes"));
    // Example: 52428800 of 157286400 bytes reads "50.0/150 MB".
    m_bytes->setValue(_formatMegabytes(state.completedBytes) + u"/"_s +
                      _formatMegabytes(state.totalBytes) + u" MB"_s);
    m_speed->setLabel(t(u"media_bootstrap_speed"));
    m_speed->setValue(_formatSpeed(state.transferSpeedBytesPerSecond));
    // Speed, time left and parallel count are hidden while their figures are zero or less.
    m_speed->setVisible(state.transferSpeedBytesPerSecond > 0);
    m_eta->setLabel(t(u"media_bootstrap_eta"));
    m_eta->setValue(_formatDuration(state.estimatedRemainingSeconds));
    m_eta->setVisible(state.estimatedRemainingSeconds > 0);
    m_parallel->setLabel(t(u"media_bootstrap_parallel"));
    m_parallel->setValue(QString::number(state.activeConcurrency));
    m_parallel->setVisible(state.activeConcurrency > 0);

    // A label of only spaces counts as none; while hidden the box keeps its previous text.
    const bool hasItem = !state.currentItemLabel.trimmed().isEmpty();
    m_currentItem->setVisible(hasItem);
    if (hasItem) {
        m_currentItem->setTitle(t(u"media_bootstrap_current_item"));
        m_currentItem->setText(state.currentItemLabel);
    }
    // value_or makes a missing message blank, so the dereference below only runs when a message is
    // present.
    const bool showError = failed && !state.errorMessage.value_or(QString()).trimmed().isEmpty();
    m_error->setVisible(showError);
    if (showError)
        m_error->setText(*state.errorMessage);
    // The button shows only on failure, but its text is set every render so a language change
    // reaches it too.
    m_retryButton->setVisible(failed);
    m_retryButton->setText(t(u"media_bootstrap_retry"));
}

} // namespace marlevo
