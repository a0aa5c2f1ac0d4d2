#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

class QApplication;
class QWidget;

class QLabel;

namespace marlevo {

// The type scale roles the screens use.
enum class TypeRole {
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium
};

// `base` with the pixel size and weight of the role (family and fallbacks of
// `base` are kept, so Chinese and Arabic text still find their fonts).
QFont typeFont(TypeRole role, const QFont& base = QFont());
// The line height of the role, in logical pixels.
int typeLineHeight(TypeRole role);

// The colours of the "success" tone, which the light scheme has no role for:
// a green container and the text on it, of the same tone steps as the
// scheme's other containers.
QColor successContainerColor();
QColor onSuccessContainerColor();

// The background and content colours of a tone ("primaryContainer",
// "secondaryContainer", "muted", "error", "success", "primary"); an unknown
// tone reads as "muted".
QColor toneBackground(const char* tone);
QColor toneForeground(const char* tone);

// Fusion, the palette of the light scheme, the base font (bodyMedium) and
// the one application style sheet.
void applyAppTheme(QApplication& app);

// The application style sheet: it selects on class names, object names and
// the dynamic properties `marlevoRole`, `tone`, `selected` and
// `segmentPosition`.
QString appStyleSheet();

// Set the `tone` / `marlevoRole` property and re-polish that one widget, only
// when the value changes. A null or empty value clears the property.
void setTone(QWidget* w, const char* tone);
void setRole(QWidget* w, const char* role);

// Keeps a label's text at the side a reader of the window's language starts
// from (the right in Arabic), whatever the direction of the text itself: a
// Latin name or a number under an Arabic caption lines up with it. Follows
// later changes of the layout direction.
void alignToReadingSide(QLabel* label);

// A plain-text label that wraps, named for tests, in a role of the type scale.
QLabel* wrappedLabel(const QString& objectName, TypeRole role, QWidget* parent = nullptr);

// The same for any other property the style sheet selects on (`selected`, ...).
void setStyleProperty(QWidget* w, const char* name, const QVariant& value);

} // namespace marlevo
