/*
 * Reads JSON leniently for the content and record formats. Scalar lookups fall back to empty text,
 * zero or an empty container instead of failing. decodeObject and the require helpers throw
 * FormatError where a wrong kind must not be tolerated. Every conversion to text goes through
 * text(), which formats numbers with numberText; integers are parsed once in integer64, and
 * integer narrows that result with clampToInt. firstPresent and firstText skip a key whose value
 * is missing or null and try the next key, and textMap shares static strings for the four common
 * language codes.
 */
#include "core/utils/lenient_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace marlevo {

FormatError::FormatError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace json {

using namespace Qt::Literals::StringLiterals;

namespace {

// 2^63: the first double beyond qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

// Saturates instead of wrapping: 5000000000 gives 2147483647, and -5000000000 gives -2147483648.
int clampToInt(qint64 v) {
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Below 2^53 in magnitude every integral double is exact, so the cast to qint64 loses nothing and
// 12.0 prints as "12". Fractions, NaN, infinities and larger integers take the shortest round-trip
// 'g' form.
QString numberText(double d) {
    // Integral values print without a fraction, as the content authors wrote them.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<QLatin1StringView> keys) {
    // Keys are tried in the order given, so earlier keys win: with keys {a, b}, a null value under
    // a means b's value is returned.
    for (QLatin1StringView key : keys) {
        const QJsonValue v = object.value(key);
        if (!isAbsent(v))
            return v;
    }
    // Undefined, not null, so that both isAbsent and text() treat the result as missing.
    return QJsonValue(QJsonValue::Undefined);
}

// Works through a reference into the object and copies only the result. firstPresent instead
// copies every value it looks up.
QString firstText(const QJsonObject& object, std::initializer_list<QLatin1StringView> keys) {
    for (QLatin1StringView key : keys) {
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            continue;
        const QJsonValueConstRef v = it.value();
        switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            // Null counts as a missing key and the next key is tried, the same as in firstPresent.
            continue;
        default:
            // Only numbers, booleans, arrays and objects make a QJsonValue copy, to be converted
            // by text().
            return text(QJsonValue(v));
        }
    }
    return {};
}

QString text(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return numberText(v.toDouble());
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        // Arrays and objects print as compact JSON, such as [1,2].
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined end here and give an empty text.
    return {};
}

// Parses in 64 bits first, so large values saturate at the int limits instead of wrapping.
int integer(const QJsonValue& v) {
    return clampToInt(integer64(v));
}

qint64 integer64(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Double: {
        // Truncation comes before the range checks: -2.7 gives -2, and NaN stays NaN for the test
        // that follows.
        const double d = std::trunc(v.toDouble());
        if (std::isnan(d))
            return 0;
        // 2^63 and above, +infinity included, saturate at the maximum, and values below -2^63,
        // -infinity included, saturate at the minimum. -2^63 itself is exact and is cast directly.
        if (d >= kInt64Limit)
            return std::numeric_limits<qint64>::max();
        if (d < -kInt64Limit)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return 0;
    default:
        break;
    }
    // Strings, booleans, arrays and objects are read through their text form; "true" and "[1]"
    // fail the digit check and give 0.
    const QString t = text(v).trimmed();
    if (t.isEmpty())
        return 0;
    // Decimal digits with an optional sign only.
    qsizetype i = (t.front() == u'+' || t.front() == u'-') ? 1 : 0;
    // A lone sign, "+" or "-", is no number.
    if (i == t.size())
        return 0;
    // Any non-digit after the sign rejects the whole text, so "1.5", "12px" and "1 000" give 0
    // instead of a leading part.
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t.at(j) < u'0' || t.at(j) > u'9')
            return 0;
    }
    bool ok = false;
    // Base 10 is given explicitly, so "010" reads as ten.
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok) // more digits than a 64-bit integer holds
        return 0;
    return n;
}

QJsonObject object(const QJsonValue& v) {
    return v.isObject() ? v.toObject() : QJsonObject();
}

TextMap textMap(const QJsonValue& v) {
    TextMap out;
    // Arrays and scalars give an empty map, not an error.
    if (!v.isObject())
        return out;
    const QJsonObject o = v.toObject();
    out.reserve(o.size());
    // A paper holds thousands of these maps, nearly all keyed by the same
    // few language codes: those keys share one static text instead of each
    // allocating its own. Found by position, since reading a key allocates.
    // Literals: copies share static data and never allocate.
    static const std::array<QString, 4> kCommonKeys = {u"ar"_s, u"en"_s, u"es"_s, u"zh"_s};
    static constexpr std::array<QLatin1StringView, 4> kCommonLatin1 = {"ar"_L1, "en"_L1, "es"_L1,
                                                                       "zh"_L1};
    std::array<qsizetype, kCommonKeys.size()> commonAt{};
    const auto begin = o.constBegin();
    // Records where each common code sits, as an offset from the first entry, or -1 when the
    // object lacks it. If "en" is the second entry, its slot holds 1.
    for (size_t k = 0; k < kCommonKeys.size(); ++k) {
        const auto found = o.constFind(kCommonLatin1[k]);
        commonAt[k] = found == o.constEnd() ? -1 : found - begin;
    }
    for (auto it = begin; it != o.constEnd(); ++it) {
        const qsizetype at = it - begin;
        // An offset that matches a recorded slot swaps in the static key; -1 never matches,
        // because offsets start at 0.
        const auto common = std::find(commonAt.begin(), commonAt.end(), at);
        QString key =
            common == commonAt.end() ? it.key() : kCommonKeys[size_t(common - commonAt.begin())];
        // Texts are read in place; only other kinds take a value copy.
        const QJsonValueConstRef value = it.value();
        // Strings are taken as they are, and other kinds get their text form, so the number 3
        // becomes "3".
        out.appendUnique(std::move(key),
                         value.isString() ? value.toString() : text(QJsonValue(value)));
    }
    return out;
}

QJsonObject decodeObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A syntax error reports the offset at which parsing stopped, together with Qt's description
    // of the error.
    if (error.error != QJsonParseError::NoError) {
        throw FormatError(QStringLiteral("invalid JSON at offset %1: %2")
                              .arg(error.offset)
                              .arg(error.errorString()));
    }
    // Valid JSON whose top level is not an object is refused as well, and the message says whether
    // it was an array.
    if (!doc.isObject()) {
        throw FormatError(QStringLiteral("the top level must be a JSON object, found %1")
                              .arg(doc.isArray() ? QStringLiteral("an array")
                                                 : QStringLiteral("a single value")));
    }
    return doc.object();
}

QString kindName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Null:
        return QStringLiteral("null");
    // Undefined, which is what a missing key gives, is named "nothing" so it reads apart from
    // "null".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Absent or null give an empty object, so an optional section may be left out. Any other kind
// throws; a number under "what" gives: "what" must be an object, found a number.
QJsonObject requireObjectOrAbsent(const QJsonValue& v, QLatin1StringView what) {
    if (isAbsent(v))
        return {};
    if (!v.isObject()) {
        throw FormatError(
            QStringLiteral("\"%1\" must be an object, found %2").arg(what, kindName(v)));
    }
    return v.toObject();
}

// Arrays follow the same rule: a missing or null value gives an empty array, and any other kind
// throws with its kind name.
QJsonArray requireArrayOrAbsent(const QJsonValue& v, QLatin1StringView what) {
    if (isAbsent(v))
        return {};
    if (!v.isArray()) {
        throw FormatError(
            QStringLiteral("\"%1\" must be an array, found %2").arg(what, kindName(v)));
    }
    return v.toArray();
}

} // namespace json
} // namespace marlevo
