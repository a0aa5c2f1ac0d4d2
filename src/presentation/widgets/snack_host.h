#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace marlevo {

// A short message floating at the bottom centre of its parent (the snack
// bar). It follows the parent's size, stays above the parent's other
// children and lets clicks through. A newer message replaces the current one
// and starts its own duration.
class SnackHost : public QWidget {
    Q_OBJECT
public:
    explicit SnackHost(QWidget* parent);

    // The host of `top` (its direct child named "snack"), created when there
    // is none yet. Null for a null `top`.
    static SnackHost* ensureFor(QWidget* top);

    // Shows `text` for `durationMs` milliseconds (until replaced or dismissed
    // when not positive).
    void showMessage(const QString& text, int durationMs = 4000);
    void dismiss();
    // The message shown; empty when hidden.
    QString currentMessage() const { return m_message; }

signals:
    void messageChanged(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();

    QLabel* m_label;
    QTimer m_timer;
    QString m_message;
};

} // namespace marlevo
