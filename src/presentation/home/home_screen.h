/*
 * Declares the home widget, built from a ScreenContext, which keeps pointers to its child widgets
 * so that render() can refill their texts and states in place. Each module card is held as a
 * ModuleCardWidgets bundle in m_cards. The grid's current column count lives in m_columns and is
 * read back through gridColumns(). Resizes and filtered child events reach the widget through the
 * two overrides, and signing out runs as an asynchronous QCoro task.
 */
#pragma once

#include "presentation/home/home_rules.h"
#include "presentation/screen_context.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace marlevo {

class AppBar;
class Card;

// The module hub ("/"): the four modules as cards, the display language and,
// for a signed-in learner, the user menu.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(ScreenContext context, QWidget* parent = nullptr);

    // Sets every text, flag and value from the current states.
    void render();
    int gridColumns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ModuleCardWidgets {
        Card* card = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* description = nullptr;
        QPushButton* button = nullptr;
        // The card's complete description, kept apart from the label so the label's shown text can
        // be shortened without losing the original.
        QString fullDescription;
    };
    void buildUserMenu();
    void renderUserMenu(const QString& language);
    void layoutGrid();
    void elideDescriptions();
    void openModule(int index);
    QCoro::Task<> signOut();

    ScreenContext m_context;
    AppBar* m_appBar = nullptr;
    QToolButton* m_userMenuButton = nullptr;
    QLabel* m_userMenuName = nullptr;
    QLabel* m_userMenuEmail = nullptr;
    QAction* m_profileAction = nullptr;
    QAction* m_logoutAction = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* m_languageSelect = nullptr;
    QWidget* m_viewport = nullptr;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<ModuleCardWidgets> m_cards;
    // Starts at 0, which is what gridColumns() reports until the widget sets another value.
    int m_columns = 0;
    bool m_signingOut = false;
};

} // namespace marlevo
