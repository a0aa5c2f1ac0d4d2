#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QDialog;
class QWidget;

namespace marlevo {

// One button of a dialog: its text, its emphasis, and the result it gives.
struct DialogAction {
    QString text;
    enum class Kind { text, filled, outlined } kind = Kind::text;
    int result = 0;
};

struct DialogSpec {
    QString title;
    QString text;
    QList<DialogAction> actions;
    QString objectName;
};

// The seam through which screens ask the user: tests answer through a
// scripted implementation, the app through QtUiHelpers.
class UiHelpers {
public:
    virtual ~UiHelpers() = default;
    // The chosen action's result; std::nullopt when the dialog is closed
    // otherwise (Escape, the window's close button, its parent going away).
    virtual QCoro::Task<std::optional<int>> showDialog(QWidget* parent, DialogSpec spec) = 0;
};

// A window-modal dialog in the app's style: the title in headlineSmall, the
// text, and the actions right-aligned (buttons named "dialog_action_<result>").
// The dialog carries spec.objectName and is deleted once answered.
class QtUiHelpers final : public UiHelpers {
public:
    QCoro::Task<std::optional<int>> showDialog(QWidget* parent, DialogSpec spec) override;

    // The dialog of `spec`, built but not shown (for previews). A click on
    // an action stores its result in the dialog's property "marlevoResult"
    // and accepts the dialog.
    static QDialog* buildDialog(QWidget* parent, const DialogSpec& spec);
};

} // namespace marlevo
