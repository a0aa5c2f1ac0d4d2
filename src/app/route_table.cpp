/*
 * Maps an app location (path, optional query and fragment) to a route and decides sign-in
 * redirects. matchRoute cuts off the query and fragment, splits the path into segments and tries
 * each pattern of the table in order, so the first one that fits wins. The matched entry then gets
 * the decoded query and the values that some routes derive from it. decodeQuery and
 * encodeQueryComponent are each other's counterpart for '+' and percent escapes, and redirectFor
 * builds on matchRoute.
 */
#include "app/route_table.h"

#include <QUrl>

namespace marlevo {

using namespace Qt::Literals::StringLiterals;

const QList<RoutePattern>& routeTable() {
    static const QList<RoutePattern> table = {
        {RouteId::login, u"/login"_s},
        {RouteId::home, u"/"_s},
        {RouteId::profile, u"/profile"_s},
        {RouteId::intro, u"/intro/:paperId"_s},
        {RouteId::readingIntro, u"/reading/intro/:paperId"_s},
        {RouteId::listening, u"/listening"_s},
        {RouteId::reading, u"/reading"_s},
        {RouteId::quiz, u"/quiz"_s},
        {RouteId::result, u"/result"_s},
        {RouteId::analysis, u"/analysis"_s},
    };
    return table;
}

std::optional<QString> RouteMatch::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

namespace {

// '+' becomes a blank before percent-decoding, so an encoded plus survives as '+': "a+b%2Bc" gives
// "a b+c".
QString decodeComponent(QString text) {
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString pathOf(const QString& location) {
    const qsizetype cut = location.indexOf(u'?');
    QString path = cut < 0 ? location : location.left(cut);
    const qsizetype fragment = path.indexOf(u'#');
    if (fragment >= 0)
        path.truncate(fragment);
    return path;
}

// Segments of a path; a trailing "/" is ignored ("/profile/" is "/profile").
QStringList segmentsOf(const QString& path) {
    // A leading slash yields an empty first item. "/" splits into two empty items and ends as no
    // segments, which is how the home pattern matches.
    QStringList segments = path.split(u'/');
    if (!segments.isEmpty() && segments.front().isEmpty())
        segments.removeFirst();
    if (!segments.isEmpty() && segments.back().isEmpty())
        segments.removeLast();
    return segments;
}

// Matches a path against one pattern; a ":name" segment may be absent at
// the end (it then keeps its default).
std::optional<QList<QPair<QString, QString>>> matchPattern(const QStringList& path,
                                                           const QString& pattern) {
    const QStringList wanted = segmentsOf(pattern);
    QList<QPair<QString, QString>> params;
    // Trailing ":name" segments are optional, so "/intro/:paperId" needs one segment and allows
    // two: "/intro" matches with no parameters.
    qsizetype required = wanted.size();
    while (required > 0 && wanted.at(required - 1).startsWith(u':'))
        --required;
    if (path.size() < required || path.size() > wanted.size())
        return std::nullopt;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString& want = wanted.at(i);
        // Each segment is percent-decoded before it is compared or stored, so "/intro/a%20b" gives
        // paperId "a b".
        const QString segment = QUrl::fromPercentEncoding(path.at(i).toUtf8());
        if (want.startsWith(u':')) {
            if (segment.isEmpty())
                return std::nullopt;
            params.append({want.mid(1), segment});
        } else if (segment != want) {
            return std::nullopt;
        }
    }
    return params;
}

bool parseDecimal(const QString& text, int* out) {
    if (text.isEmpty())
        return false;
    // Accepts an optional sign followed by at least one digit and nothing else: "-3" passes, while
    // "-" and "3a" fail. toInt then rejects values outside int, such as "99999999999".
    qsizetype i = text.front() == u'-' || text.front() == u'+' ? 1 : 0;
    if (i == text.size())
        return false;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return false;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return false;
    *out = value;
    return true;
}

} // namespace

QString encodeQueryComponent(const QString& text) {
    // toPercentEncoding keeps only unreserved characters, so '/', '?', '=' and '+' are escaped
    // before blanks turn into '+'; decodeComponent reverses this.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    encoded.replace(u"%20"_s, u"+"_s);
    return encoded;
}

QList<QPair<QString, QString>> decodeQuery(const QString& location) {
    QList<QPair<QString, QString>> out;
    const qsizetype cut = location.indexOf(u'?');
    if (cut < 0)
        return out;
    QString query = location.mid(cut + 1);
    const qsizetype fragment = query.indexOf(u'#');
    if (fragment >= 0)
        query.truncate(fragment);
    // Empty pairs from "&&" are skipped. A pair without '=' gets an empty value, so "?a&b=1"
    // yields (a, "") and (b, "1").
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0)
            out.append({decodeComponent(pair), QString()});
        else
            out.append({decodeComponent(pair.left(eq)), decodeComponent(pair.mid(eq + 1))});
    }
    return out;
}

std::optional<RouteMatch> matchRoute(const QString& location) {
    const QString path = pathOf(location);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const QStringList segments = segmentsOf(path);
    for (const RoutePattern& route : routeTable()) {
        const auto params = matchPattern(segments, route.pattern);
        if (!params)
            continue;
        RouteMatch match;
        match.id = route.id;
        match.location = location;
        match.path = route.pattern;
        match.query = decodeQuery(location);
        // "/intro" without an id gets paper "test1". The route, not the query, sets the module
        // key.
        if (route.id == RouteId::intro || route.id == RouteId::readingIntro) {
            match.paperId = params->isEmpty() ? u"test1"_s : params->front().second;
            match.moduleKey = route.id == RouteId::intro ? u"listening"_s : u"reading"_s;
        }
        if (route.id == RouteId::analysis) {
            int q = 0;
            // q stays 0 unless the value is a plain decimal: "?q=4" gives 4 and "?q=four" gives 0.
            if (const auto raw = match.queryValue(u"q"_s); raw && parseDecimal(*raw, &q))
                match.q = q;
        }
        return match;
    }
    return std::nullopt;
}

std::optional<QString> redirectFor(const QString& location, bool backendAvailable, bool signedIn) {
    if (!backendAvailable)
        return std::nullopt;
    const std::optional<RouteMatch> match = matchRoute(location);
    const bool atSignIn = match && match->id == RouteId::login;
    if (!signedIn && !atSignIn)
        return u"/login?from="_s + encodeQueryComponent(location);
    if (signedIn && atSignIn) {
        const std::optional<QString> from = match->queryValue(u"from"_s);
        // Only an app path other than the sign-in page is followed, so a signed-in learner is not
        // sent back to /login.
        if (from && from->startsWith(u'/') && !from->startsWith(u"/login"))
            return *from;
        return u"/"_s;
    }
    return std::nullopt;
}

} // namespace marlevo
