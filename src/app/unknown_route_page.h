#pragma once

#include "presentation/screen_context.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace marlevo {

class AppBar;

// What a location that matches no route shows: a short message, the
// location itself, and the way back home.
class UnknownRoutePage : public QWidget {
    Q_OBJECT
public:
    UnknownRoutePage(ScreenContext context, QString location, QWidget* parent = nullptr);
    void render();

private:
    ScreenContext m_context;
    QString m_location;
    AppBar* m_appBar;
    QLabel* m_title;
    QLabel* m_description;
    QLabel* m_locationLabel;
    QPushButton* m_home;
};

} // namespace marlevo
