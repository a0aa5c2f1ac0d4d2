#pragma once

#include "app/route_table.h"
#include "application/user_sync_service.h"
#include "presentation/screen_context.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

#include <functional>

namespace marlevo {

// The stack of visited screens over the route table, with the sign-in
// redirect. Every navigation and every authentication event runs the
// redirect on the location about to be shown.
class AppRouter : public QObject, public Navigator {
    Q_OBJECT
public:
    // Builds the screen of a matched route; nullptr when the route has no
    // screen in this build (the unknown-location page is shown instead).
    using ScreenFactory = std::function<QWidget*(const RouteMatch&)>;
    // Builds the page of a location that matches no route.
    using UnknownFactory = std::function<QWidget*(const QString& location)>;

    AppRouter(BackendAccess backend, ScreenFactory screens, UnknownFactory unknown,
              QObject* parent = nullptr);
    ~AppRouter() override;

    // The widget that shows the top screen; owned by the caller's layout.
    QStackedWidget* view() const { return m_view; }

    // Replaces the stack with the screen of the location.
    void go(const QString& location) override;
    // Puts the screen of the location on top; pop returns to the one below.
    void push(const QString& location) override;
    // Removes the top screen (nothing when it is the only one).
    void pop() override;
    bool canPop() const override { return m_stack.size() > 1; }

    QString currentLocation() const;
    QWidget* currentScreen() const;
    QStringList locations() const;

    // Runs the redirect on the current location again.
    void refresh();

    // The router of the running application, once the root created it.
    static AppRouter* instance();

signals:
    void locationChanged(const QString& location);

private:
    struct Entry {
        QString location;
        QPointer<QWidget> screen;
    };
    QString resolve(const QString& location) const;
    QWidget* build(const QString& location);
    void clear();

    BackendAccess m_backend;
    ScreenFactory m_screens;
    UnknownFactory m_unknown;
    QPointer<QStackedWidget> m_view;
    QList<Entry> m_stack;
    QMetaObject::Connection m_refreshSource;
};

// The global router (nullptr before the media gate opens).
inline AppRouter* appRouter() {
    return AppRouter::instance();
}

} // namespace marlevo
