/*
 * A frame holding a word-wrapped plain-text title, hidden while empty, above a word-wrapped body.
 * setTone stores the tone and applies it to the frame and both labels, skipping repeats.
 * setSelectable switches text interaction and focus on both labels together.
 */
#include "presentation/widgets/hint_box.h"

#include "presentation/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

HintBox::HintBox(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this)) {
    setRole(this, "hint");
    // Minimum vertical policy lets the box grow but not shrink below its hint, so wrapped text
    // keeps its lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setRole(m_title, "hintTitle");
    setRole(m_text, "hintText");
    m_title->setObjectName(u"hint_title"_s);
    m_text->setObjectName(u"hint_text"_s);
    for (QLabel* label : {m_title, m_text}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        alignToReadingSide(label);
    }
    m_title->setFont(typeFont(TypeRole::titleSmall, font()));
    m_text->setFont(typeFont(TypeRole::bodyMedium, font()));
    m_title->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    // m_tone starts empty, so this always applies "muted".
    setTone("muted");
}

void HintBox::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString HintBox::title() const {
    return m_title->text();
}

void HintBox::setText(const QString& text) {
    m_text->setText(text);
}

QString HintBox::text() const {
    return m_text->text();
}

void HintBox::setTone(const char* tone) {
    // A null or empty tone falls back to "muted", and an unchanged tone returns early.
    const QByteArray value = (tone && *tone) ? QByteArray(tone) : QByteArrayLiteral("muted");
    if (value == m_tone)
        return;
    m_tone = value;
    marlevo::setTone(this, m_tone.constData());
    marlevo::setTone(m_title, m_tone.constData());
    marlevo::setTone(m_text, m_tone.constData());
}

void HintBox::setSelectable(bool selectable) {
    if (m_selectable == selectable)
        return;
    m_selectable = selectable;
    // Qt::NoTextInteraction is wrapped so both arms of the conditional have the same flags type.
    const Qt::TextInteractionFlags flags =
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                   : Qt::TextInteractionFlags(Qt::NoTextInteraction);
    for (QLabel* label : {m_title, m_text}) {
        label->setTextInteractionFlags(flags);
        // StrongFocus lets Tab and clicks reach the text for keyboard selection; NoFocus keeps
        // plain hints out of the tab chain.
        label->setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
    }
}

} // namespace marlevo
