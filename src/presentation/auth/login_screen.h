#pragma once

#include "presentation/screen_context.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marlevo {

class AppBar;
class ButtonBusyIcon;
class Card;
class SegmentedSelector;

// The sign-in screen ("/login"): signing in to the backend or creating an
// account there with e-mail and password. After a successful sign-in it only
// reports success; the router's redirect leaves the screen on the
// authentication event. Without a configured backend it explains that
// accounts are unavailable.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(ScreenContext context, QWidget* parent = nullptr);

    // Sets every text, flag and value from the current state.
    void render();

    bool isSignUp() const { return m_isSignUp; }
    bool isSubmitting() const { return m_isSubmitting; }
    std::optional<QString> infoMessage() const { return m_infoMessage; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

private:
    void buildNotConfiguredCard();
    void buildFormCard();
    void setSignUp(bool isSignUp);
    void startSubmit();
    void setMessages(std::optional<QString> info, std::optional<QString> error);

    // Validates the form and signs in or creates the account.
    QCoro::Task<> _submit(bool isSignUp);
    // Writes the nickname into the learner's profile row; every failure is
    // ignored (the nickname also lives in the user metadata).
    static QCoro::Task<> _upsertDisplayNameSafe(QPointer<BackendClient> client, QString nowText,
                                                QString nickname, QString userId);

    ScreenContext m_context;
    bool m_isSignUp = false;
    bool m_isSubmitting = false;
    std::optional<QString> m_infoMessage;
    std::optional<QString> m_errorMessage;

    AppBar* m_appBar = nullptr;
    // Backend not configured.
    Card* m_notConfiguredCard = nullptr;
    QLabel* m_notConfiguredTitle = nullptr;
    QLabel* m_notConfiguredDesc = nullptr;
    QLabel* m_notConfiguredHint = nullptr;
    QPushButton* m_homeButton = nullptr;
    // Backend configured.
    Card* m_formCard = nullptr;
    SegmentedSelector* m_modeSelector = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_nicknameLabel = nullptr;
    QLineEdit* m_nickname = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_submit = nullptr;
    ButtonBusyIcon* m_submitBusy = nullptr;
    QPushButton* m_switchMode = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace marlevo
