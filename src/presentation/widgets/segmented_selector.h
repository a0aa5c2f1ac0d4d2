#pragma once

#include "presentation/theme/icons.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace marlevo {

// A row of joined segments of which exactly one is selected (8 px outer
// corners, the selected segment in the secondary container colour). The
// segments are checkable tool buttons named "segment_<index>": Tab reaches
// each one and Space selects it. The first segment added is selected.
class SegmentedSelector : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedSelector(QWidget* parent = nullptr);

    // Appends a segment and returns its index.
    int addSegment(AppIcon icon, const QString& text);
    void setSegmentText(int index, const QString& text);
    void setSegmentEnabled(int index, bool enabled);
    int count() const { return static_cast<int>(m_segments.size()); }
    QToolButton* segment(int index) const;

    // Selects a segment; an index out of range is ignored.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }

signals:
    // Only when the selection changes (a user's choice or setCurrentIndex).
    void currentIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void select(int index);
    void syncChecks();
    void updatePositions();

    QHBoxLayout* m_layout;
    QList<QToolButton*> m_segments;
    int m_current = -1;
};

} // namespace marlevo
