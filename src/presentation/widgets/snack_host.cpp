/*
 * Floats a message label over the bottom centre of its parent and watches the parent through an
 * event filter. showMessage sets the text, then sizes and places the widget through reposition. It
 * then shows and raises the widget and arms a single-shot timer whose timeout calls dismiss, which
 * hides the widget and clears the message. messageChanged fires only when the stored message
 * really changes, so repeating the same text restarts the timer without a signal. ensureFor finds
 * or creates the host child of a top widget.
 */
#include "presentation/widgets/snack_host.h"

#include "presentation/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 24;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 560;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 14;
} // namespace

SnackHost::SnackHost(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this)) {
    Q_ASSERT(parent != nullptr);
    setObjectName(u"snack"_s);
    setAttribute(Qt::WA_StyledBackground);
    // Clicks pass through the widget to whatever lies beneath the message.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setObjectName(u"snack_text"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(typeFont(TypeRole::bodyMedium, font()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackHost::dismiss);
    hide();
    // Watching the parent lets eventFilter react to its resizes, layout direction changes and new
    // children.
    if (parent)
        parent->installEventFilter(this);
}

SnackHost* SnackHost::ensureFor(QWidget* top) {
    if (top == nullptr)
        return nullptr;
    if (auto* host = top->findChild<SnackHost*>(u"snack"_s, Qt::FindDirectChildrenOnly))
        return host;
    return new SnackHost(top);
}

void SnackHost::showMessage(const QString& text, int durationMs) {
    // The timer is stopped first, so the previous message's timer cannot dismiss the new message.
    m_timer.stop();
    // An empty text hides the host instead of showing an empty bar.
    if (text.isEmpty()) {
        dismiss();
        return;
    }
    const bool changed = text != m_message;
    m_message = text;
    m_label->setText(text);
    setAccessibleName(text);
    reposition();
    show();
    raise();
    if (durationMs > 0)
        m_timer.start(durationMs);
    if (changed)
        emit messageChanged(m_message);
}

void SnackHost::dismiss() {
    m_timer.stop();
    hide();
    if (m_message.isEmpty())
        return;
    m_message.clear();
    emit messageChanged(m_message);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutDirectionChange:
            reposition();
            break;
        case QEvent::ChildAdded:
            // A widget added later would cover the message.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    // Events on the parent are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

void SnackHost::reposition() {
    const QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    const int available = qMax(0, parent->width() - 2 * kSideMargin);
    // The natural width is the text's advance plus the two 16 px paddings and 2 px of slack.
    const int natural =
        m_label->fontMetrics().horizontalAdvance(m_label->text()) + 2 * kPaddingH + 2;
    // In a 400 px parent, 368 px are available: a natural width of 150 becomes 288, and 700 is
    // capped at 560 and then cut to 368. In a parent narrower than 320 px, the available width
    // wins over the 288 px minimum.
    const int width = qMin(available, qBound(kMinWidth, natural, kMaxWidth));
    const int textHeight =
        qMax(m_label->heightForWidth(width - 2 * kPaddingH), m_label->fontMetrics().height());
    const int height = textHeight + 2 * kPaddingV;
    // The host is centred horizontally with its bottom edge 24 px above the parent's bottom.
    setGeometry((parent->width() - width) / 2, parent->height() - kBottomMargin - height, width,
                height);
}

} // namespace marlevo
