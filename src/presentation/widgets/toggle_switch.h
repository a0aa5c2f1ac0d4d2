#pragma once

#include <QAbstractButton>

namespace marlevo {

// An on/off switch (52 x 32): a rounded track with a round thumb, the track
// in the primary colour when on. Checkable; Space toggles it when focused.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace marlevo
