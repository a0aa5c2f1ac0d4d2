/*
 * Keeps a stack of entries, each a location and its screen, while all screens live in one
 * QStackedWidget that shows the top one. go replaces the whole stack, push adds on top and pop
 * returns to the entry below. Every location first passes through resolve, which applies
 * redirectFor using whether the backend client exists and has a session. build then turns the
 * location into a widget through the route factory or the unknown-location factory. An
 * authentication change on the client calls refresh, which resolves the top location again and
 * replaces the stack when the result differs.
 */
#include "app/app_router.h"

#include <QLoggingCategory>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcRouter, "marlevo.router")

namespace {

// A function-local static, so the slot exists on first use; being a QPointer, it reads as null
// once its router is destroyed.
QPointer<AppRouter>& instanceSlot() {
    static QPointer<AppRouter> router;
    return router;
}

// A redirect that sends to itself or around in circles stops here.
constexpr int kMaxRedirects = 4;

} // namespace

AppRouter::AppRouter(BackendAccess backend, ScreenFactory screens, UnknownFactory unknown,
                     QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_screens(std::move(screens))
    , m_unknown(std::move(unknown))
    , m_view(new QStackedWidget) {
    m_view->setObjectName(u"router_view"_s);
    // The router constructed last is the one instance returns; the destructor clears the slot only
    // while it still points here.
    instanceSlot() = this;
    // The refresh source exists only when the client is there now.
    if (BackendClient* client = m_backend.client ? m_backend.client() : nullptr) {
        m_refreshSource = connect(client, &BackendClient::authStateChanged, this,
                                  [this](const AuthStateEvent&) { refresh(); });
    }
}

AppRouter::~AppRouter() {
    // Cut first, so an authentication event cannot start a refresh while the stack is being
    // cleared.
    disconnect(m_refreshSource);
    clear();
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

AppRouter* AppRouter::instance() {
    return instanceSlot().data();
}

QString AppRouter::resolve(const QString& location) const {
    QString current = location.isEmpty() ? u"/"_s : location;
    BackendClient* client = m_backend.client ? m_backend.client() : nullptr;
    const bool available = client != nullptr;
    const bool signedIn = available && client->currentSession().has_value();
    // Example: if redirectFor sends A to B and gives nothing for B, the first pass moves to B and
    // the second returns B. A chain still moving after kMaxRedirects passes stops where it is.
    for (int i = 0; i < kMaxRedirects; ++i) {
        const std::optional<QString> next = redirectFor(current, available, signedIn);
        if (!next || *next == current)
            return current;
        current = *next;
    }
    return current;
}

QWidget* AppRouter::build(const QString& location) {
    QWidget* screen = nullptr;
    // The route factory may give nullptr, so a matched route can still end on the unknown-location
    // page.
    if (const std::optional<RouteMatch> match = matchRoute(location))
        screen = m_screens(*match);
    if (screen == nullptr)
        screen = m_unknown(location);
    return screen;
}

void AppRouter::clear() {
    for (const Entry& entry : std::as_const(m_stack)) {
        // An entry's QPointer is null when its screen was already deleted elsewhere, and such
        // entries are skipped.
        if (entry.screen) {
            if (m_view)
                m_view->removeWidget(entry.screen);
            // Hidden at once: a screen's pending work checks it is still shown.
            entry.screen->hide();
            // deleteLater defers the deletion to the event loop, so a screen whose own handler
            // called go is not destroyed while that handler still runs.
            entry.screen->deleteLater();
        }
    }
    m_stack.clear();
}

void AppRouter::go(const QString& location) {
    const QString target = resolve(location);
    qCDebug(lcRouter) << "go" << target;
    QWidget* screen = build(target);
    // The new screen goes in before the old ones leave, so focus never
    // falls out of the window.
    m_view->addWidget(screen);
    m_view->setCurrentWidget(screen);
    // clear only walks m_stack, and the new screen is appended after it, so the screen just shown
    // survives.
    clear();
    m_stack.append({target, screen});
    emit locationChanged(target);
}

void AppRouter::push(const QString& location) {
    const QString target = resolve(location);
    qCDebug(lcRouter) << "push" << target;
    QWidget* screen = build(target);
    m_view->addWidget(screen);
    m_view->setCurrentWidget(screen);
    m_stack.append({target, screen});
    emit locationChanged(target);
}

void AppRouter::pop() {
    // canPop needs at least two entries, so an entry below the removed top always exists.
    if (!canPop())
        return;
    const Entry top = m_stack.takeLast();
    if (top.screen) {
        m_view->removeWidget(top.screen);
        top.screen->hide();
        top.screen->deleteLater();
    }
    const Entry& below = m_stack.last();
    // The location shown again goes through the redirect like any other.
    const QString target = resolve(below.location);
    if (target != below.location) {
        // The entry below now resolves elsewhere, so the whole stack is replaced rather than
        // reshown.
        go(target);
        return;
    }
    if (below.screen)
        m_view->setCurrentWidget(below.screen);
    emit locationChanged(below.location);
}

void AppRouter::refresh() {
    if (m_stack.isEmpty())
        return;
    // Only the top location is checked here; lower entries are checked when pop reaches them.
    const QString current = m_stack.last().location;
    const QString target = resolve(current);
    if (target != current)
        go(target);
}

QString AppRouter::currentLocation() const {
    return m_stack.isEmpty() ? QString() : m_stack.last().location;
}

QWidget* AppRouter::currentScreen() const {
    return m_stack.isEmpty() ? nullptr : m_stack.last().screen.data();
}

QStringList AppRouter::locations() const {
    QStringList out;
    for (const Entry& entry : m_stack)
        out.append(entry.location);
    return out;
}

} // namespace marlevo
