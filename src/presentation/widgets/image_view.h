#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QFrame;
class QLabel;

namespace marlevo {

// A picture scaled smoothly to the view's width with its aspect ratio kept
// (heightForWidth). When the file is missing, unreadable or no image, the
// view shows its fallback instead: an error icon and the fallback text.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // Reads the file (with the orientation its metadata gives); an empty
    // path shows the fallback.
    void setImageFile(const QString& path);
    QString imageFile() const { return m_path; }
    void setFallbackText(const QString& text);
    QString fallbackText() const;
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    // Why the last file gave no image (the reader's words, for the log).
    QString errorString() const { return m_error; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRect imageRect() const;
    void showFallback(bool show);
    void updateFallbackIcon();

    QString m_path;
    QImage m_image;
    QString m_error;
    QPixmap m_scaled; // m_image at the current size and pixel ratio
    QFrame* m_fallback;
    QLabel* m_fallbackIcon;
    QLabel* m_fallbackText;
};

} // namespace marlevo
