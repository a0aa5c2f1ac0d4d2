/*
 * Shows GitHub-dialect Markdown read-only in a text browser that, with auto height on, sizes
 * itself to its laid-out document. Three things funnel into updateHeight: the document layout's
 * size-change signal, resizes and new text. updateHeight fixes the widget's height to
 * documentHeight whenever it differs, and sizeHint and minimumSizeHint report that same height so
 * parent layouts agree. Turning auto height off releases the fixed height and lets the view scroll
 * with an expanding policy instead.
 */
#include "presentation/widgets/markdown_view.h"

#include "presentation/theme/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace marlevo {

MarkdownView::MarkdownView(QWidget* parent)
    : QTextBrowser(parent) {
    setRole(this, "markdown");
    setFrameShape(QFrame::NoFrame);
    setOpenExternalLinks(false);
    // With open links off as well, a click on a link only emits anchorClicked and the browser
    // keeps its own content.
    setOpenLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MarkdownView::updateHeight);
    // Called after the connection so the scroll bar policy, size policy and first height are
    // applied, even though m_autoHeight already starts true.
    setAutoHeight(true);
}

void MarkdownView::setMarkdownText(const QString& markdown) {
    // An unchanged string is not parsed again unless the document is empty, so the first call
    // always fills it, even with an empty string.
    if (markdown == m_markdown && !document()->isEmpty())
        return;
    m_markdown = markdown;
    document()->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    updateHeight();
}

void MarkdownView::setAutoHeight(bool autoHeight) {
    m_autoHeight = autoHeight;
    setVerticalScrollBarPolicy(autoHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, autoHeight ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // Auto height left minimum and maximum equal through setFixedHeight; resetting both frees the
    // height for the Expanding policy.
    if (!autoHeight) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateHeight();
}

int MarkdownView::documentHeight() const {
    // The document height is rounded up and the top and bottom margins are added: 120.3 px of text
    // with 2 px margins each side gives 125, so the last line is never clipped.
    const QMargins margins = contentsMargins() + viewportMargins();
    return static_cast<int>(std::ceil(document()->size().height())) + margins.top() +
           margins.bottom();
}

QSize MarkdownView::sizeHint() const {
    QSize hint = QTextBrowser::sizeHint();
    if (m_autoHeight)
        hint.setHeight(documentHeight());
    return hint;
}

QSize MarkdownView::minimumSizeHint() const {
    QSize hint = QTextBrowser::minimumSizeHint();
    if (m_autoHeight)
        hint.setHeight(documentHeight());
    return hint;
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    updateHeight();
}

void MarkdownView::updateHeight() {
    if (!m_autoHeight)
        return;
    // The document is laid out at the viewport's width; its height follows.
    const int height = documentHeight();
    // The minimum is checked too, since the current height can already equal the target while the
    // minimum was never fixed.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        // Tells the parent layout that the size hints changed.
        updateGeometry();
    }
}

} // namespace marlevo
