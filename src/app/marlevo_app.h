#pragma once

#include "app/app_router.h"
#include "app/media_bootstrap_screen.h"
#include "application/registry/app_registry.h"
#include "core/utils/subscription.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

namespace marlevo {

class UiHelpers;

// The root view: keeps the records saved and synced, gates the interface
// behind the first-launch media download, and sets title, direction and
// language of the whole window.
class MarlevoApp : public QWidget {
    Q_OBJECT
public:
    // The registry and the dialogs outlive the root.
    MarlevoApp(AppRegistry* registry, UiHelpers* ui, QWidget* parent = nullptr);
    ~MarlevoApp() override;

    // The router, once the media gate has opened; nullptr before.
    AppRouter* router() const { return m_router.get(); }
    bool isGateOpen() const { return m_router != nullptr; }
    // The media bootstrap screen; nullptr when the gate has never been closed.
    MediaBootstrapScreen* bootstrapScreen() const { return m_bootstrap; }

    // An application lifecycle change, as Qt reports it: a return to the
    // foreground after the application was inactive or hidden syncs; the
    // first activation at start-up does not.
    void handleApplicationStateChange(Qt::ApplicationState state);

    // The window title and layout direction now (for tests).
    QString title() const { return m_title; }

signals:
    // The routed application replaced the bootstrap screen.
    void gateOpened();

protected:
    bool event(QEvent* event) override;

private:
    void applyTitle();
    void initialise();
    void dispose();
    void build();
    void buildOnce();
    QWidget* buildScreen(const RouteMatch& match);
    QCoro::Task<> _bootstrapSync();
    QCoro::Task<> _syncSnapshot();
    void persistLocalSnapshot();

    AppRegistry* m_registry;
    UiHelpers* m_ui;
    QStackedLayout* m_stack;
    MediaBootstrapScreen* m_bootstrap = nullptr;
    std::unique_ptr<AppRouter> m_router;
    QString m_title;
    Subscription m_authSubscription;
    Subscription m_preferencesListener;
    Subscription m_historyListener;
    Subscription m_wrongBookListener;
    QMetaObject::Connection m_lifecycle;
    bool m_hasBeenActive = false;
    bool m_leftForeground = false;
    bool m_building = false;
    bool m_rebuildRequested = false;
};

} // namespace marlevo
