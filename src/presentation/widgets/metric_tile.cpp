/*
 * Pairs a caption label and a bold value label in a frame, stacked vertically. Each setter writes
 * its label and then rebuilds the tile's accessible name from both texts, so assistive tools read
 * caption and value together. Both labels use plain text format, so markup in either string is
 * shown literally.
 */
#include "presentation/widgets/metric_tile.h"

#include "presentation/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

MetricTile::MetricTile(QWidget* parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_value(new QLabel(this)) {
    setRole(this, "metric");
    // Minimum vertically: the tile may grow taller but never shrinks below its hint, so a wrapped
    // caption is not cut off.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setRole(m_label, "metricLabel");
    setRole(m_value, "metricValue");
    m_label->setObjectName(u"metric_label"_s);
    m_value->setObjectName(u"metric_value"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_value->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(typeFont(TypeRole::labelMedium, font()));
    QFont valueFont = typeFont(TypeRole::titleLarge, font());
    valueFont.setWeight(QFont::Bold);
    m_value->setFont(valueFont);
    alignToReadingSide(m_label);
    alignToReadingSide(m_value);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    // The value at the bottom: tiles side by side keep their values on one
    // line when their captions wrap to different numbers of lines.
    layout->addWidget(m_label);
    layout->addStretch();
    layout->addWidget(m_value);
}

void MetricTile::setLabel(const QString& label) {
    m_label->setText(label);
    updateAccessibleName();
}

QString MetricTile::label() const {
    return m_label->text();
}

void MetricTile::setValue(const QString& value) {
    m_value->setText(value);
    updateAccessibleName();
}

QString MetricTile::value() const {
    return m_value->text();
}

void MetricTile::updateAccessibleName() {
    // A label "Speed" with value "12" gives "Speed: 12"; the separator is added even when either
    // text is empty.
    setAccessibleName(m_label->text() + u": "_s + m_value->text());
}

} // namespace marlevo
