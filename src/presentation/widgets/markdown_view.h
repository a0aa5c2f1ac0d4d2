#pragma once

#include <QTextBrowser>

namespace marlevo {

// Read-only Markdown (GitHub dialect): selectable and copyable text, no
// frame, links reported through anchorClicked and never opened. With
// auto height (the default) the view is as tall as its document at its
// current width and shows no scroll bar of its own.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    void setMarkdownText(const QString& markdown);
    QString markdownText() const { return m_markdown; }
    void setAutoHeight(bool autoHeight);
    bool autoHeight() const { return m_autoHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int documentHeight() const;
    void updateHeight();

    QString m_markdown;
    bool m_autoHeight = true;
};

} // namespace marlevo
