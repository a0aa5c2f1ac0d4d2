/*
 * Declares the profile settings screen, a QWidget built from a ScreenContext. Public getters
 * expose four busy flags and two optional messages so callers can read the screen's state, and
 * render() pushes that state into the widgets. Private build methods return the content widget and
 * the cards, and five QCoro coroutines carry the asynchronous work. Every widget pointer starts as
 * nullptr.
 */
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
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace marlevo {

class AppBar;
class ButtonBusyIcon;
class Card;
class ToggleSwitch;

// The settings centre ("/profile"): the account, the nickname, listening
// auto-play and the reset of a module's records. Every change is written
// through to the backend by a full sync.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    // The context is a small struct of three raw pointers, copied into m_context.
    explicit ProfileScreen(ScreenContext context, QWidget* parent = nullptr);

    // Sets every text, flag and value from the current state.
    void render();

    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    bool isUpdatingAutoPlay() const { return m_isUpdatingAutoPlay; }
    bool isResetting() const { return m_isResetting; }
    // Both getters return a copy of the optional; an empty optional means no message is set.
    std::optional<QString> infoMessage() const { return m_infoMessage; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

private:
    QWidget* buildContent();
    Card* buildHeaderCard();
    Card* buildPersonalCard();
    Card* buildListeningCard();
    Card* buildReadingCard();
    void renderHeader();
    // Takes both messages in one call, so the info and error texts are set together.
    void setMessages(std::optional<QString> info, std::optional<QString> error);

    QCoro::Task<> _loadProfile();
    QCoro::Task<> _saveProfile();
    QCoro::Task<> _updateListeningAutoPlay(bool value);
    // The module key is taken by value, so the copy lives in the coroutine frame across every
    // suspension; a reference could dangle once the caller's string is gone.
    QCoro::Task<> _confirmAndResetModule(QString moduleKey);
    QCoro::Task<> _resetModuleData(QString moduleKey);

    ScreenContext m_context;
    // Starts true, unlike the other three flags, so a freshly constructed screen reports that it
    // is loading.
    bool m_isLoading = true;
    bool m_isSaving = false;
    bool m_isUpdatingAutoPlay = false;
    bool m_isResetting = false;
    QString m_email;
    // Empty until a message is set; the getters hand these out as they stand.
    std::optional<QString> m_infoMessage;
    std::optional<QString> m_errorMessage;

    AppBar* m_appBar = nullptr;
    QToolButton* m_homeButton = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_signedOutPage = nullptr;
    QScrollArea* m_contentPage = nullptr;
    // Not signed in.
    QLabel* m_signedOutText = nullptr;
    QPushButton* m_loginButton = nullptr;
    // Account header.
    QLabel* m_avatar = nullptr;
    QLabel* m_headerName = nullptr;
    QLabel* m_headerEmail = nullptr;
    // Personal settings.
    QLabel* m_personalTitle = nullptr;
    QLabel* m_personalSubtitle = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLabel* m_nicknameLabel = nullptr;
    QLineEdit* m_nicknameField = nullptr;
    QPushButton* m_saveButton = nullptr;
    ButtonBusyIcon* m_saveBusy = nullptr;
    // Listening settings.
    QLabel* m_listeningTitle = nullptr;
    QLabel* m_autoPlayTitle = nullptr;
    QLabel* m_autoPlayDesc = nullptr;
    ToggleSwitch* m_autoPlaySwitch = nullptr;
    QPushButton* m_resetListeningButton = nullptr;
    ButtonBusyIcon* m_resetListeningBusy = nullptr;
    // Reading settings.
    QLabel* m_readingTitle = nullptr;
    QLabel* m_readingDesc = nullptr;
    QPushButton* m_resetReadingButton = nullptr;
    ButtonBusyIcon* m_resetReadingBusy = nullptr;
    // Messages.
    QLabel* m_info = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace marlevo
