#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace marlevo {

// The routes, in the order they are declared.
enum class RouteId {
    login,
    home,
    profile,
    intro,
    readingIntro,
    listening,
    reading,
    quiz,
    result,
    analysis
};

struct RoutePattern {
    RouteId id;
    QString pattern; // "/intro/:paperId"
};
const QList<RoutePattern>& routeTable();

// A location matched against the route table.
struct RouteMatch {
    RouteId id = RouteId::home;
    QString location;                     // path and query, as given
    QString path;                         // the route's path pattern
    QList<QPair<QString, QString>> query; // decoded, in order
    // Intro routes: the paper's display id ("test1" when absent) and the
    // module key the route fixes.
    QString paperId;
    QString moduleKey;
    // "/analysis": the question index to open first (0 when absent or not
    // a decimal integer).
    int q = 0;

    std::optional<QString> queryValue(const QString& name) const;
};

// The route a location shows; nothing when no route matches.
std::optional<RouteMatch> matchRoute(const QString& location);

// A URI query component: reserved characters percent-encoded, blanks as "+".
QString encodeQueryComponent(const QString& text);
// The query of a location, each name and value decoded ("+" as a blank).
QList<QPair<QString, QString>> decodeQuery(const QString& location);

// Where a location must go instead, or nothing. Without a backend client
// nothing is redirected; a learner who is not signed in is sent to
// "/login?from=<location>", a signed-in one away from "/login" to its
// `from` when that is a path of the app other than the sign-in page, else "/".
std::optional<QString> redirectFor(const QString& location, bool backendAvailable, bool signedIn);

} // namespace marlevo
