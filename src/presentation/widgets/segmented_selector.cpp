/*
 * Builds a row of checkable tool buttons that acts as a single-choice selector. The chosen index
 * lives in m_current, not in a button group. A click calls select, which records the index, resets
 * every button's checked state through syncChecks, and emits currentIndexChanged only on a real
 * change. updatePositions tags each button "first", "middle", "last" or "only" by its visual
 * place, so the style can shape its corners. That tagging runs again after each addition and after
 * each layout direction change.
 */
#include "presentation/widgets/segmented_selector.h"

#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

SegmentedSelector::SegmentedSelector(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

int SegmentedSelector::addSegment(AppIcon icon, const QString& text) {
    // The new index is the count before appending, so indexes run 0, 1, 2 in the order segments
    // are added.
    const int index = count();
    auto* button = new QToolButton(this);
    button->setObjectName(u"segment_%1"_s.arg(index));
    setRole(button, "segment");
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(appIcon(icon, lightColorScheme().onSurface));
    button->setIconSize(QSize(18, 18));
    button->setText(text);
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_segments.append(button);
    m_layout->addWidget(button);
    // Not an exclusive button group: that would make the row one Tab stop.
    connect(button, &QToolButton::clicked, this, [this, index] { select(index); });
    // Adding a segment changes its neighbour's tag, so every position is recomputed: adding a
    // third segment turns segment 1 from "last" into "middle".
    updatePositions();
    if (m_current < 0)
        m_current = index; // the first segment starts selected, without a signal
    syncChecks();
    return index;
}

void SegmentedSelector::setSegmentText(int index, const QString& text) {
    if (QToolButton* button = segment(index)) {
        button->setText(text);
        button->setAccessibleName(text);
    }
}

void SegmentedSelector::setSegmentEnabled(int index, bool enabled) {
    if (QToolButton* button = segment(index))
        button->setEnabled(enabled);
}

QToolButton* SegmentedSelector::segment(int index) const {
    // An out-of-range index yields null, which the text, enabled and selection setters use to
    // ignore it.
    return index >= 0 && index < count() ? m_segments.at(index) : nullptr;
}

void SegmentedSelector::setCurrentIndex(int index) {
    if (segment(index) != nullptr)
        select(index);
}

void SegmentedSelector::select(int index) {
    // The change is judged before m_current is overwritten.
    const bool changed = index != m_current;
    m_current = index;
    // Also after a click on the selected segment, which unchecks it.
    syncChecks();
    if (changed)
        emit currentIndexChanged(index);
}

void SegmentedSelector::syncChecks() {
    for (int i = 0; i < count(); ++i)
        m_segments.at(i)->setChecked(i == m_current);
}

void SegmentedSelector::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        updatePositions();
}

void SegmentedSelector::updatePositions() {
    // Positions are visual, from the left: a right-to-left layout shows the
    // first segment at the right end.
    const int n = count();
    for (int i = 0; i < n; ++i) {
        // With three segments right to left, i = 0 gets visual 2 and is tagged "last".
        const int visual = isRightToLeft() ? n - 1 - i : i;
        const char* position = n == 1            ? "only"
                               : visual == 0     ? "first"
                               : visual == n - 1 ? "last"
                                                 : "middle";
        setStyleProperty(m_segments.at(i), "segmentPosition", QString::fromLatin1(position));
    }
}

} // namespace marlevo
