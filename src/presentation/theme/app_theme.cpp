/*
 * Builds the application's look from the light colour scheme: a type scale table, a QPalette, and
 * one style sheet made by replacing @…@ colour tokens in a template with CSS colours.
 * applyAppTheme installs the Fusion style, the palette, the base font and the sheet, in that
 * order. The sheet is built once and kept in a function-local static. The property helpers change
 * the `tone` and `marlevoRole` dynamic properties and re-polish only widgets that are already
 * polished, so the sheet's property selectors take effect. A shared event filter keeps labels
 * aligned to the reading side when the layout direction changes.
 */
#include "presentation/theme/app_theme.h"

#include "presentation/theme/color_scheme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

namespace {

// One row of the type scale: the font size and the line height, both in logical pixels, and the
// weight.
struct TypeSpec {
    int pixelSize;
    int lineHeight;
    QFont::Weight weight;
};

// There is no default case, so any value outside the listed enumerators, such as an int cast to
// TypeRole, falls to the return after the switch and gets the bodyMedium numbers {14, 20, Normal}.
TypeSpec typeSpec(TypeRole role) {
    switch (role) {
    case TypeRole::headlineSmall:
        return {24, 32, QFont::Normal};
    case TypeRole::titleLarge:
        return {22, 28, QFont::Normal};
    case TypeRole::titleMedium:
        return {16, 24, QFont::Medium};
    case TypeRole::titleSmall:
        return {14, 20, QFont::Medium};
    case TypeRole::bodyLarge:
        return {16, 24, QFont::Normal};
    case TypeRole::bodyMedium:
        return {14, 20, QFont::Normal};
    case TypeRole::bodySmall:
        return {12, 16, QFont::Normal};
    case TypeRole::labelLarge:
        return {14, 20, QFont::Medium};
    case TypeRole::labelMedium:
        return {12, 16, QFont::Medium};
    }
    return {14, 20, QFont::Normal};
}

// `overlay` laid over `base` at `opacity` (a state layer), as a solid colour.
QColor blend(const QColor& base, const QColor& overlay, qreal opacity) {
    // Per-channel linear interpolation, rounded: a base channel of 200 under an overlay channel of
    // 0 at 0.12 gives 200 + (0 − 200) × 0.12 = 176. Only red, green and blue are mixed, so the
    // result is always opaque.
    const auto mix = [opacity](int a, int b) { return qRound(a + (b - a) * opacity); };
    return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()),
                  mix(base.blue(), overlay.blue()));
}

// Works on a copy and sets the alpha as a fraction from 0 to 1; a colour below full alpha is
// written by cssColor in rgba() form.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// The two success names are checked first because the ColorScheme table has no entry for them;
// every other name goes to colorRole, and an unknown name gives nullopt.
std::optional<QColor> sheetColor(QStringView name) {
    if (name == u"successContainer")
        return successContainerColor();
    if (name == u"onSuccessContainer")
        return onSuccessContainerColor();
    return colorRole(lightColorScheme(), name);
}

// A fully opaque colour is written as #rrggbb. Any other colour is written as rgba() with the
// alpha as the 0–255 integer from alpha().
QString cssColor(const QColor& color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// The sheet names colours as @role@, @role/alphaPercent@ (the role with that
// opacity) or @base+overlay/percent@ (a state layer over a base, solid).
const char16_t kSheetTemplate[] = uR"(
QToolTip {
    background-color: @inverseSurface@;
    color: @inverseOnSurface@;
    border: none;
    border-radius: 4px;
    padding: 4px 8px;
}

QLabel[tone="primary"] { color: @primary@; }
QLabel[tone="error"] { color: @error@; }
QLabel[tone="muted"] { color: @onSurfaceVariant@; }
QLabel[tone="success"] { color: @onSuccessContainer@; }

QFrame[marlevoRole="card"] {
    background-color: @surfaceContainerLow@;
    border: 1px solid @outlineVariant@;
    border-radius: 12px;
}
QFrame[marlevoRole="card"][selected="true"] {
    background-color: @surfaceContainerLow+primary/8@;
    border: 1px solid @primary@;
}

QFrame[marlevoRole="chip"] {
    background-color: transparent;
    border: 1px solid @outlineVariant@;
    border-radius: 8px;
}
QFrame[marlevoRole="chip"][tone="primaryContainer"] {
    background-color: @primaryContainer@;
    border-color: @primaryContainer@;
}
QFrame[marlevoRole="chip"][tone="secondaryContainer"] {
    background-color: @secondaryContainer@;
    border-color: @secondaryContainer@;
}
QFrame[marlevoRole="chip"][tone="error"] {
    background-color: @errorContainer@;
    border-color: @errorContainer@;
}
QFrame[marlevoRole="chip"][tone="success"] {
    background-color: @successContainer@;
    border-color: @successContainer@;
}
QLabel[marlevoRole="chipText"] { color: @onSurfaceVariant@; }
QLabel[marlevoRole="chipText"][tone="primaryContainer"] { color: @onPrimaryContainer@; }
QLabel[marlevoRole="chipText"][tone="secondaryContainer"] { color: @onSecondaryContainer@; }
QLabel[marlevoRole="chipText"][tone="error"] { color: @onErrorContainer@; }
QLabel[marlevoRole="chipText"][tone="success"] { color: @onSuccessContainer@; }

QFrame[marlevoRole="hint"] {
    background-color: @surfaceContainerHigh@;
    border: none;
    border-radius: 12px;
}
QFrame[marlevoRole="hint"][tone="primary"] { background-color: @primaryContainer@; }
QFrame[marlevoRole="hint"][tone="error"] { background-color: @errorContainer@; }
QLabel[marlevoRole="hintTitle"], QLabel[marlevoRole="hintText"] { color: @onSurfaceVariant@; }
QLabel[marlevoRole="hintTitle"] { color: @onSurface@; }
QLabel[marlevoRole="hintTitle"][tone="primary"],
QLabel[marlevoRole="hintText"][tone="primary"] { color: @onPrimaryContainer@; }
QLabel[marlevoRole="hintTitle"][tone="error"],
QLabel[marlevoRole="hintText"][tone="error"] { color: @onErrorContainer@; }

QFrame[marlevoRole="metric"] {
    background-color: @surfaceContainerHigh@;
    border: none;
    border-radius: 12px;
}
QLabel[marlevoRole="metricLabel"] { color: @onSurfaceVariant@; }
QLabel[marlevoRole="metricValue"] { color: @onSurface@; }

QFrame[marlevoRole="imageFallback"] {
    background-color: @surfaceContainerHighest@;
    border: none;
    border-radius: 12px;
}
QLabel[marlevoRole="imageFallbackText"] { color: @onSurfaceVariant@; }

QWidget#snack {
    background-color: @inverseSurface@;
    border-radius: 8px;
}
QWidget#snack QLabel { color: @inverseOnSurface@; }

QDialog[marlevoRole="dialog"] {
    background-color: @surfaceContainerHigh@;
    border-radius: 28px;
}
QLabel[marlevoRole="dialogTitle"] { color: @onSurface@; }
QLabel[marlevoRole="dialogText"] { color: @onSurfaceVariant@; }

QTextBrowser[marlevoRole="markdown"] {
    background-color: transparent;
    border: none;
    color: @onSurface@;
    selection-background-color: @primary/30@;
    selection-color: @onSurface@;
}

QPushButton {
    min-height: 40px;
    padding: 0px 24px;
    border: 1px solid @outline@;
    border-radius: 20px;
    background-color: transparent;
    color: @primary@;
    font-size: 14px;
    font-weight: 500;
}
QPushButton:hover { background-color: @primary/8@; }
QPushButton:focus { background-color: @primary/10@; border-color: @primary@; }
QPushButton:pressed { background-color: @primary/12@; }
QPushButton:disabled {
    background-color: transparent;
    border-color: @onSurface/12@;
    color: @onSurface/38@;
}

QPushButton[marlevoRole="filled"] {
    background-color: @primary@;
    border: 2px solid @primary@;
    color: @onPrimary@;
}
QPushButton[marlevoRole="filled"]:hover {
    background-color: @primary+onPrimary/8@;
    border-color: @primary+onPrimary/8@;
}
QPushButton[marlevoRole="filled"]:focus {
    background-color: @primary+onPrimary/10@;
    border-color: @onPrimaryContainer@;
}
QPushButton[marlevoRole="filled"]:pressed {
    background-color: @primary+onPrimary/12@;
    border-color: @primary+onPrimary/12@;
}
QPushButton[marlevoRole="filled"][tone="error"] {
    background-color: @error@;
    border-color: @error@;
    color: @onError@;
}
QPushButton[marlevoRole="filled"][tone="error"]:hover,
QPushButton[marlevoRole="filled"][tone="error"]:pressed {
    background-color: @error+onError/10@;
    border-color: @error+onError/10@;
}
QPushButton[marlevoRole="filled"][tone="error"]:focus { border-color: @onErrorContainer@; }
QPushButton[marlevoRole="filled"]:disabled {
    background-color: @onSurface/12@;
    border-color: transparent;
    color: @onSurface/38@;
}

QPushButton[marlevoRole="tonal"] {
    background-color: @secondaryContainer@;
    border: 2px solid @secondaryContainer@;
    color: @onSecondaryContainer@;
}
QPushButton[marlevoRole="tonal"]:hover {
    background-color: @secondaryContainer+onSecondaryContainer/8@;
    border-color: @secondaryContainer+onSecondaryContainer/8@;
}
QPushButton[marlevoRole="tonal"]:focus {
    background-color: @secondaryContainer+onSecondaryContainer/10@;
    border-color: @onSecondaryContainer@;
}
QPushButton[marlevoRole="tonal"]:pressed {
    background-color: @secondaryContainer+onSecondaryContainer/12@;
}
QPushButton[marlevoRole="tonal"]:disabled {
    background-color: @onSurface/12@;
    border-color: transparent;
    color: @onSurface/38@;
}

QPushButton[marlevoRole="outlined"]:focus { border-width: 2px; padding: 0px 23px; }

QPushButton[marlevoRole="text"] {
    padding: 0px 12px;
    border: none;
    background-color: transparent;
    color: @primary@;
}
QPushButton[marlevoRole="text"]:hover { background-color: @primary/8@; }
QPushButton[marlevoRole="text"]:focus { background-color: @primary/12@; }
QPushButton[marlevoRole="text"]:pressed { background-color: @primary/16@; }
QPushButton[marlevoRole="text"][tone="error"] { color: @error@; }
QPushButton[marlevoRole="text"]:disabled { background-color: transparent; color: @onSurface/38@; }

QToolButton[marlevoRole="icon"] {
    min-width: 40px;
    min-height: 40px;
    border: none;
    border-radius: 20px;
    background-color: transparent;
}
QToolButton[marlevoRole="icon"]:hover { background-color: @onSurfaceVariant/8@; }
QToolButton[marlevoRole="icon"]:focus { background-color: @onSurfaceVariant/12@; }
QToolButton[marlevoRole="icon"]:pressed { background-color: @onSurfaceVariant/16@; }

QToolButton[marlevoRole="userMenu"] {
    border: 1px solid @outlineVariant@;
    border-radius: 20px;
    padding: 4px 10px;
    background-color: transparent;
    color: @onSurface@;
}
QToolButton[marlevoRole="userMenu"]:hover { background-color: @onSurfaceVariant/8@; }
QToolButton[marlevoRole="userMenu"]:focus { border-color: @primary@; }
QToolButton[marlevoRole="userMenu"]::menu-indicator { image: none; width: 0px; }

QToolButton[marlevoRole="segment"] {
    min-height: 38px;
    padding: 0px 12px;
    border: 1px solid @outline@;
    border-radius: 0px;
    background-color: transparent;
    color: @onSurface@;
    font-size: 14px;
    font-weight: 500;
}
QToolButton[marlevoRole="segment"][segmentPosition="first"] {
    border-top-left-radius: 8px;
    border-bottom-left-radius: 8px;
}
QToolButton[marlevoRole="segment"][segmentPosition="middle"] { border-left: none; }
QToolButton[marlevoRole="segment"][segmentPosition="last"] {
    border-left: none;
    border-top-right-radius: 8px;
    border-bottom-right-radius: 8px;
}
QToolButton[marlevoRole="segment"][segmentPosition="only"] { border-radius: 8px; }
QToolButton[marlevoRole="segment"]:hover { background-color: @onSurface/8@; }
QToolButton[marlevoRole="segment"]:focus { background-color: @onSurface/12@; }
QToolButton[marlevoRole="segment"]:checked {
    background-color: @secondaryContainer@;
    color: @onSecondaryContainer@;
}
QToolButton[marlevoRole="segment"]:checked:hover {
    background-color: @secondaryContainer+onSecondaryContainer/8@;
}
QToolButton[marlevoRole="segment"]:checked:focus {
    background-color: @secondaryContainer+onSecondaryContainer/12@;
}
QToolButton[marlevoRole="segment"]:disabled { color: @onSurface/38@; }

QLineEdit {
    min-height: 24px;
    padding: 8px 12px;
    border: 1px solid @outline@;
    border-radius: 4px;
    background-color: @surfaceContainerLowest@;
    color: @onSurface@;
    selection-background-color: @primary@;
    selection-color: @onPrimary@;
}
QLineEdit:hover { border-color: @onSurface@; }
QLineEdit:focus { border: 2px solid @primary@; padding: 7px 11px; }
QLineEdit[tone="error"] { border: 2px solid @error@; padding: 7px 11px; }
QLineEdit:disabled { border-color: @onSurface/12@; color: @onSurface/38@; }

QScrollArea { background-color: transparent; border: none; }

QScrollBar:vertical {
    width: 10px;
    margin: 2px;
    background: transparent;
}
QScrollBar:horizontal {
    height: 10px;
    margin: 2px;
    background: transparent;
}
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: @onSurfaceVariant/35@;
    border-radius: 3px;
}
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background: @onSurfaceVariant/60@;
}
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";

// Walks every token match in order: it copies the text between tokens unchanged and appends the
// CSS colour for each token, then copies the tail after the last token.
QString buildStyleSheet() {
    // Compiled once. Group 1 is the base role, group 2 an optional overlay role after "+", and
    // group 3 optional percent digits after "/". For example, "@primary+onPrimary/8@" captures
    // primary, onPrimary and "8".
    static const QRegularExpression token(uR"(@([A-Za-z]+)(?:\+([A-Za-z]+))?(?:/(\d+))?@)"_s);
    const QString source = QString::fromUtf16(kSheetTemplate);
    QString sheet;
    // Headroom for replacements that are longer than their tokens, such as rgba() strings, so the
    // string reallocates less often.
    sheet.reserve(source.size() + source.size() / 4);
    // Index in the source just past the previous token; the next plain-text slice starts here.
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = token.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        sheet += QStringView(source).mid(last, match.capturedStart() - last);
        // Advanced before the unknown-role check, so a token with an unknown role is dropped from
        // the output rather than copied.
        last = match.capturedEnd();
        const std::optional<QColor> base = sheetColor(match.capturedView(1));
        // Debug builds stop here on an unknown role. Release builds skip the token, which leaves
        // an empty value in that declaration.
        Q_ASSERT_X(base, "appStyleSheet", "unknown colour role");
        if (!base)
            continue;
        // "/8" becomes 0.08. A missing percent gives −1, which marks "no opacity given" for the
        // branches below.
        const qreal percent =
            match.capturedView(3).isEmpty() ? -1.0 : match.capturedView(3).toDouble() / 100.0;
        // Overlay form: the result is a solid blend. An unknown overlay falls back to the base,
        // and blending a colour with itself returns it unchanged. With no percent, qMax turns −1
        // into 0, which also returns the base.
        if (match.hasCaptured(2) && !match.capturedView(2).isEmpty()) {
            const std::optional<QColor> overlay = sheetColor(match.capturedView(2));
            Q_ASSERT_X(overlay, "appStyleSheet", "unknown colour role");
            sheet += cssColor(blend(*base, overlay.value_or(*base), qMax(percent, 0.0)));
        } else if (percent >= 0.0) {
            // Alpha form: "@onSurface/38@" yields onSurface with alpha 0.38, written as rgba().
            sheet += cssColor(withAlpha(*base, percent));
        } else {
            // Bare role: an opaque scheme colour, written as #rrggbb.
            sheet += cssColor(*base);
        }
    }
    // Appends the text after the final token; with no tokens at all this is the whole template.
    sheet += QStringView(source).mid(last);
    return sheet;
}

// Every role gets the same colour in the Active, Inactive and Disabled groups. After that, only
// the Disabled group is overridden.
QPalette buildPalette() {
    const ColorScheme& s = lightColorScheme();
    QPalette p;
    // Writes one colour into all three colour groups, so focus changes between windows do not
    // change colours.
    const auto set = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        p.setColor(QPalette::Disabled, role, color);
    };
    set(QPalette::Window, s.surface);
    set(QPalette::WindowText, s.onSurface);
    set(QPalette::Base, s.surfaceContainerLowest);
    set(QPalette::AlternateBase, s.surfaceContainerLow);
    set(QPalette::Text, s.onSurface);
    set(QPalette::Button, s.surfaceContainerHigh);
    set(QPalette::ButtonText, s.onSurface);
    set(QPalette::BrightText, s.inverseOnSurface);
    set(QPalette::Light, s.surfaceContainerLowest);
    set(QPalette::Midlight, s.surfaceContainerLow);
    set(QPalette::Mid, s.outlineVariant);
    set(QPalette::Dark, s.outline);
    set(QPalette::Shadow, s.shadow);
    set(QPalette::Highlight, s.primary);
    set(QPalette::HighlightedText, s.onPrimary);
    set(QPalette::Link, s.primary);
    set(QPalette::LinkVisited, s.tertiary);
    set(QPalette::ToolTipBase, s.inverseSurface);
    set(QPalette::ToolTipText, s.inverseOnSurface);
    set(QPalette::PlaceholderText, s.onSurfaceVariant);

    // Disabled content: on-surface at 38 %, containers at 12 %.
    const QColor disabledContent = withAlpha(s.onSurface, 0.38);
    // Containers are made solid by blending 12 % onSurface over surface, while disabled content
    // keeps real transparency at 38 % alpha.
    const QColor disabledContainer = blend(s.surface, s.onSurface, 0.12);
    // These overrides must come after the set() calls above, because set() also writes the
    // Disabled group; running them earlier would let set() overwrite them.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText,
          QPalette::PlaceholderText, QPalette::Link})
        p.setColor(QPalette::Disabled, role, disabledContent);
    p.setColor(QPalette::Disabled, QPalette::Button, disabledContainer);
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabledContainer);
    // Disabled input fields show the window surface instead of the Base colour used when they are
    // enabled.
    p.setColor(QPalette::Disabled, QPalette::Base, s.surface);
    return p;
}

// A null or empty string gives an invalid QVariant, which setStyleProperty treats as clearing the
// property. Any other text becomes a QString read as Latin-1.
QVariant toneValue(const char* value) {
    if (value == nullptr || *value == '\0')
        return {};
    return QString::fromLatin1(value);
}

} // namespace

// Copies `base`, so the family and fallbacks are kept, and changes only the pixel size and weight.
// Line height is not part of QFont, so typeLineHeight supplies it separately.
QFont typeFont(TypeRole role, const QFont& base) {
    const TypeSpec spec = typeSpec(role);
    QFont font(base);
    font.setPixelSize(spec.pixelSize);
    font.setWeight(spec.weight);
    return font;
}

int typeLineHeight(TypeRole role) {
    return typeSpec(role).lineHeight;
}

// Fixed colours outside the scheme. sheetColor maps the sheet tokens @successContainer@ and
// @onSuccessContainer@ to these two functions.
QColor successContainerColor() {
    return QColor::fromRgb(0xFFC8EEC6);
}

QColor onSuccessContainerColor() {
    return QColor::fromRgb(0xFF1E5127);
}

// Tones are compared as byte strings, and a null tone is treated as empty. "primary" and
// "primaryContainer" share a colour, and "muted", the empty tone and any unknown tone all get
// surfaceContainerHigh.
QColor toneBackground(const char* tone) {
    const ColorScheme& s = lightColorScheme();
    const QByteArrayView t(tone ? tone : "");
    if (t == "primaryContainer" || t == "primary")
        return s.primaryContainer;
    if (t == "secondaryContainer")
        return s.secondaryContainer;
    if (t == "error")
        return s.errorContainer;
    if (t == "success")
        return successContainerColor();
    return s.surfaceContainerHigh;
}

// Mirrors toneBackground branch for branch and returns the content colour, falling back to
// onSurfaceVariant.
QColor toneForeground(const char* tone) {
    const ColorScheme& s = lightColorScheme();
    const QByteArrayView t(tone ? tone : "");
    if (t == "primaryContainer" || t == "primary")
        return s.onPrimaryContainer;
    if (t == "secondaryContainer")
        return s.onSecondaryContainer;
    if (t == "error")
        return s.onErrorContainer;
    if (t == "success")
        return onSuccessContainerColor();
    return s.onSurfaceVariant;
}

// The static is built on first call, and C++ makes that initialisation happen once even under
// concurrent calls; later calls return the cached QString.
QString appStyleSheet() {
    static const QString sheet = buildStyleSheet();
    return sheet;
}

// If the Fusion style cannot be created, the current style is kept. The palette is set after the
// style so that switching styles cannot replace it.
void applyAppTheme(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(fusion);
    QApplication::setPalette(buildPalette());
    // Keeps the application's font family and changes only the pixel size, to 14 from bodyMedium;
    // the weight is left as it is.
    QFont font = QApplication::font();
    font.setPixelSize(typeSpec(TypeRole::bodyMedium).pixelSize);
    QApplication::setFont(font);
    // The sheet is set last, on top of the style and palette set above.
    app.setStyleSheet(appStyleSheet());
}

// Returns early when nothing would change: when both values are invalid, or when both are valid
// and equal. For example, going from "error" to an invalid value differs in validity, so the
// property is set and the dynamic property is removed.
void setStyleProperty(QWidget* w, const char* name, const QVariant& value) {
    if (w == nullptr)
        return;
    const QVariant current = w->property(name);
    if (current.isValid() == value.isValid() && (!value.isValid() || current == value))
        return;
    w->setProperty(name, value);
    // A widget not polished yet takes the property at its first polish. An
    // early explicit polish would make that first polish drop the font the
    // widget was given meanwhile.
    if (!w->testAttribute(Qt::WA_WState_Polished))
        return;
    // Unpolishing and polishing only this widget makes the style sheet re-match its property
    // selectors without restyling the whole window; update() then repaints it.
    QStyle* style = w->style();
    style->unpolish(w);
    style->polish(w);
    w->update();
}

void setTone(QWidget* w, const char* tone) {
    setStyleProperty(w, "tone", toneValue(tone));
}

void setRole(QWidget* w, const char* role) {
    setStyleProperty(w, "marlevoRole", toneValue(role));
}

namespace {

// QLabel aligns plain text by the text's own direction; this pins it to the
// reading side of the layout instead.
class ReadingSideAlignment final : public QObject {
public:
    using QObject::QObject;
    // Keeps the vertical alignment bits and picks the horizontal side from the layout direction.
    // AlignAbsolute stops Qt from mirroring left and right again. For example, a right-to-left
    // label with AlignVCenter becomes AlignVCenter | AlignRight | AlignAbsolute. The comparison
    // avoids redundant setAlignment calls.
    static void apply(QLabel* label) {
        const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
        const Qt::Alignment side =
            label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment wanted = vertical | side | Qt::AlignAbsolute;
        if (label->alignment() != wanted)
            label->setAlignment(wanted);
    }

protected:
    // Returns false, so the event still reaches the label after its alignment has been re-applied.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) {
            if (auto* label = qobject_cast<QLabel*>(watched))
                apply(label);
        }
        return false;
    }
};

} // namespace

// The font is derived from the label's own font, so the family set on the parent is kept.
// Plain-text format means markup in the text is shown literally.
QLabel* wrappedLabel(const QString& objectName, TypeRole role, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(typeFont(role, label->font()));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The first call creates the filter as a child of the application object, which frees it. The
// alignment is applied at once for the current direction and again on each later direction change.
void alignToReadingSide(QLabel* label) {
    // One filter serves every label; it lives as long as the application.
    static ReadingSideAlignment* filter = new ReadingSideAlignment(QCoreApplication::instance());
    label->installEventFilter(filter);
    ReadingSideAlignment::apply(label);
}

} // namespace marlevo
