/*
 * Shows one image file scaled to fit with its aspect ratio, or a fallback frame with an error icon
 * and text when no image is loaded. setImageFile clears the previous state, reads the file,
 * records any reader error and switches the fallback. paintEvent keeps a device-pixel scaled copy
 * and rebuilds it only when the target's pixel size changes. Height-for-width keeps the height in
 * proportion to the width, and the fallback frame covers the whole widget.
 */
#include "presentation/widgets/image_view.h"

#include "presentation/theme/app_theme.h"
#include "presentation/theme/color_scheme.h"
#include "presentation/theme/icons.h"

#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcImageView, "marlevo.ui.image")

namespace marlevo {

namespace {
constexpr int kFallbackHeight = 160;
constexpr int kFallbackIconSize = 32;
} // namespace

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
    , m_fallback(new QFrame(this))
    , m_fallbackIcon(new QLabel(m_fallback))
    , m_fallbackText(new QLabel(m_fallback)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask heightForWidth, so the widget's height follows its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_fallback->setObjectName(u"image_fallback"_s);
    setRole(m_fallback, "imageFallback");
    m_fallbackIcon->setObjectName(u"image_fallback_icon"_s);
    m_fallbackText->setObjectName(u"image_fallback_text"_s);
    setRole(m_fallbackText, "imageFallbackText");
    m_fallbackIcon->setAlignment(Qt::AlignCenter);
    m_fallbackText->setAlignment(Qt::AlignCenter);
    m_fallbackText->setWordWrap(true);
    m_fallbackText->setTextFormat(Qt::PlainText);
    m_fallbackText->setFont(typeFont(TypeRole::bodyMedium, font()));
    auto* layout = new QVBoxLayout(m_fallback);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    // The stretches above and below centre the icon and text vertically.
    layout->addStretch();
    layout->addWidget(m_fallbackIcon);
    layout->addWidget(m_fallbackText);
    layout->addStretch();
    updateFallbackIcon();
    showFallback(true);
}

void ImageView::setImageFile(const QString& path) {
    m_path = path;
    // Image, cached pixmap and error are cleared first, so a failed read leaves no trace of the
    // previous image.
    m_image = QImage();
    m_scaled = QPixmap();
    m_error.clear();
    if (path.isEmpty()) {
        // An empty path sets this message without creating a reader.
        m_error = u"No image file"_s;
    } else {
        QImageReader reader(path);
        // Applies orientation metadata, so the image's width and height match how it is displayed.
        reader.setAutoTransform(true);
        m_image = reader.read();
        if (m_image.isNull()) {
            m_error = reader.errorString();
            qCWarning(lcImageView) << "cannot show the image" << path << ":" << m_error;
        }
    }
    showFallback(m_image.isNull());
    // The size hints depend on the image, so the layout must ask again.
    updateGeometry();
    update();
}

void ImageView::setFallbackText(const QString& text) {
    m_fallbackText->setText(text);
    m_fallbackText->setVisible(!text.isEmpty());
    // The accessible name follows the fallback text only while no image is shown.
    if (!hasImage())
        setAccessibleName(text);
}

QString ImageView::fallbackText() const {
    return m_fallbackText->text();
}

bool ImageView::hasHeightForWidth() const {
    return true;
}

int ImageView::heightForWidth(int width) const {
    // No image: at least 160 px, or taller if the fallback content needs it.
    if (m_image.isNull() || m_image.width() <= 0)
        return qMax(kFallbackHeight, m_fallback->sizeHint().height());
    // E.g. an 800 x 600 image at width 400 gives 300. The qMax keeps very wide images at one pixel
    // or more: 4000 x 1 at width 100 rounds to 0 and becomes 1.
    return qMax(1, qRound(qreal(width) * m_image.height() / m_image.width()));
}

QSize ImageView::sizeHint() const {
    if (m_image.isNull())
        return QSize(qMax(240, m_fallback->sizeHint().width()), heightForWidth(240));
    // The natural size, not wider than a reading column.
    constexpr int kMaxHintWidth = 720;
    // E.g. a 1600 x 900 image hints 720 x 405; smaller images hint their own width.
    const int naturalWidth = qMin(m_image.width(), kMaxHintWidth);
    return QSize(naturalWidth, heightForWidth(naturalWidth));
}

QSize ImageView::minimumSizeHint() const {
    if (m_image.isNull())
        return m_fallback->minimumSizeHint();
    // With an image, the view may shrink to 16 x 16; the picture scales down to fit.
    return QSize(16, 16);
}

QRect ImageView::imageRect() const {
    if (m_image.isNull())
        return {};
    // Fit inside the widget: the full width unless the height is too short.
    QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    // Keeps the rect at least 1 x 1, even when the widget has no size.
    fitted = fitted.expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ImageView::paintEvent(QPaintEvent* /*event*/) {
    if (m_image.isNull())
        return;
    const QRect target = imageRect();
    const qreal dpr = devicePixelRatioF();
    // QSize times a real rounds each side, e.g. 401 x 300 at 1.5 gives 602 x 450.
    const QSize pixels = target.size() * dpr;
    // Rescales only when the device-pixel size changes. setImageFile clears m_scaled, so a new
    // image of the same size is still redrawn.
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(
            m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Tagging the ratio makes the pixmap draw at the target's logical size.
        m_scaled.setDevicePixelRatio(dpr);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_scaled);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the fallback frame covering the whole widget.
    m_fallback->setGeometry(rect());
}

void ImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The screen (and its pixel ratio) is known once shown.
    updateFallbackIcon();
}

void ImageView::updateFallbackIcon() {
    // The error glyph in the light scheme's error colour, 32 logical pixels square at the widget's
    // current ratio.
    m_fallbackIcon->setPixmap(appIconPixmap(AppIcon::error, lightColorScheme().error,
                                            kFallbackIconSize, devicePixelRatioF()));
}

void ImageView::showFallback(bool show) {
    m_fallback->setVisible(show);
    // Resizes the fallback to the widget, since it may have missed resize events while hidden.
    m_fallback->setGeometry(rect());
    // The accessible name is set only when showing; hiding the fallback leaves it unchanged.
    if (show)
        setAccessibleName(m_fallbackText->text());
}

} // namespace marlevo
