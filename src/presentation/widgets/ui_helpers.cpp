/*
 * Builds and runs dialogs from a DialogSpec: a title, a text and a row of action buttons, each
 * tied to an integer result. buildDialog only constructs the dialog. showDialog opens it with
 * open(), awaits DialogOutcome::settled, which fires once on finished or destroyed, and reads the
 * result that the clicked button stored in a dynamic property. The answer is empty when the dialog
 * was rejected, destroyed, or accepted without an action button.
 */
#include "presentation/widgets/ui_helpers.h"

#include "presentation/theme/app_theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

using namespace Qt::Literals::StringLiterals;

namespace marlevo {

namespace {

constexpr char kResultProperty[] = "marlevoResult";

// The text kind leaves the switch and shares the "text" return with any other value.
const char* actionRole(DialogAction::Kind kind) {
    switch (kind) {
    case DialogAction::Kind::filled:
        return "filled";
    case DialogAction::Kind::outlined:
        return "outlined";
    case DialogAction::Kind::text:
        break;
    }
    return "text";
}

} // namespace

// Settles once the dialog finishes or is destroyed (with its parent, say):
// awaiting the dialog's own signal would never resume in the second case.
class DialogOutcome : public QObject {
    Q_OBJECT
signals:
    void settled();
};

QDialog* QtUiHelpers::buildDialog(QWidget* parent, const DialogSpec& spec) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(spec.objectName);
    setRole(dialog, "dialog");
    dialog->setWindowTitle(spec.title);
    dialog->setMinimumWidth(320);
    dialog->setMaximumWidth(560);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(spec.title, dialog);
    title->setObjectName(u"dialog_title"_s);
    setRole(title, "dialogTitle");
    title->setFont(typeFont(TypeRole::headlineSmall, dialog->font()));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setVisible(!spec.title.isEmpty());
    layout->addWidget(title);

    auto* text = new QLabel(spec.text, dialog);
    text->setObjectName(u"dialog_text"_s);
    setRole(text, "dialogText");
    text->setFont(typeFont(TypeRole::bodyMedium, dialog->font()));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setVisible(!spec.text.isEmpty());
    layout->addWidget(text);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch();
    QPushButton* preferred = nullptr;
    for (const DialogAction& action : spec.actions) {
        auto* button = new QPushButton(action.text, dialog);
        button->setObjectName(u"dialog_action_%1"_s.arg(action.result));
        setRole(button, actionRole(action.kind));
        // With auto-default off, only the button chosen below reacts to Enter, not whichever one
        // has focus.
        button->setAutoDefault(false);
        const int result = action.result;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] {
            // The result is stored before accept, so it is already in place when finished wakes
            // showDialog.
            dialog->setProperty(kResultProperty, result);
            dialog->accept();
        });
        buttons->addWidget(button);
        // Enter chooses the emphasised action, else the last one.
        if (preferred == nullptr || action.kind == DialogAction::Kind::filled)
            preferred = button;
    }
    layout->addLayout(buttons);
    if (preferred) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
    return dialog;
}

QCoro::Task<std::optional<int>> QtUiHelpers::showDialog(QWidget* parent, DialogSpec spec) {
    // The QPointer turns null if the dialog is destroyed while the coroutine waits.
    QPointer<QDialog> dialog = buildDialog(parent, spec);
    // outcome and settled live in the coroutine frame, so the references the lambda holds stay
    // valid across the await.
    DialogOutcome outcome;
    bool settled = false;
    // The flag stops a second emit when finished is followed by destruction.
    const auto settle = [&outcome, &settled] {
        if (settled)
            return;
        settled = true;
        emit outcome.settled();
    };
    QObject::connect(dialog, &QDialog::finished, &outcome, settle);
    QObject::connect(dialog, &QObject::destroyed, &outcome, settle);
    dialog->open();
    co_await qCoro(&outcome, &DialogOutcome::settled);

    std::optional<int> answer;
    if (dialog) {
        const QVariant result = dialog->property(kResultProperty);
        // Both checks are needed: accept reached some other way leaves the property unset and
        // gives no answer.
        if (dialog->result() == QDialog::Accepted && result.isValid())
            answer = result.toInt();
        // The dialog was created with new and has a parent, so it is scheduled for deletion here
        // rather than waiting for that parent.
        dialog->deleteLater();
    }
    co_return answer;
}

} // namespace marlevo

#include "ui_helpers.moc"
