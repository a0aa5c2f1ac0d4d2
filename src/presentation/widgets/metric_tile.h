#pragma once

#include <QFrame>

class QLabel;

namespace marlevo {

// A figure with its caption: a small label above a bold value.
class MetricTile : public QFrame {
    Q_OBJECT
public:
    explicit MetricTile(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    void setValue(const QString& value);
    QString value() const;

private:
    void updateAccessibleName();

    QLabel* m_label;
    QLabel* m_value;
};

} // namespace marlevo
