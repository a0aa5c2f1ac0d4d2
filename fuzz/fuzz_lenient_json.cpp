// Lenient value readers, media reference normalisation and time texts.
// Input: up to three NUL-separated texts, then a JSON document whose every
// value is read too. Each text is tried as a media reference, a time and a
// number.

#include "fuzz_support.h"

#include "core/utils/lenient_json.h"
#include "core/utils/time_text.h"
#include "domain/models/listening_question.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {

using namespace marlevo;
using namespace Qt::Literals::StringLiterals;
using fuzz::check;

// Compares without regard to case, so "HTTP:" or "File:" counts as the scheme just as the
// lower-case form does.
bool startsWithScheme(const QString& ref, QLatin1StringView scheme) {
    return ref.startsWith(scheme, Qt::CaseInsensitive);
}

// Normalises the raw text once, then checks three things: a blank text gives an empty result; a
// result that is neither a web nor a file address has no backslash and no query; and normalising
// the result again changes nothing. References listed by fuzz::isKnownUnstableMediaRef are excused
// from the last check, unless they are a file address proper.
void checkMediaRef(const QString& raw) {
    const QString ref = _normalizeMediaRef(raw);
    if (raw.trimmed().isEmpty())
        check(ref.isEmpty(), "a blank reference normalises to empty");
    const bool web = startsWithScheme(ref, "http:"_L1) || startsWithScheme(ref, "https:"_L1);
    const bool file = startsWithScheme(ref, "file:"_L1);
    if (!web && !file) {
        check(!ref.contains(u'\\') && !ref.contains(u'?'),
              "a path reference has no backslash and no query", ref);
    }
    // A file address proper (not a bare name that starts with "file:") must
    // come out in a form that is stable.
    QString prepared = raw.trimmed().replace(u'\\', u'/');
    if (const qsizetype query = prepared.indexOf(u'?'); query >= 0)
        prepared.truncate(query);
    // Rebuilds the last path piece the way a bare name is taken: trimmed, backslashes turned to
    // slashes, query cut off. For example, raw "x/file:é?y" gives the pieces "x" and "file:é". If
    // the result equals "file:é", it is a bare name that only looks like a file address.
    const QStringList pieces = prepared.split(u'/', Qt::SkipEmptyParts);
    const bool bareName = !pieces.isEmpty() && ref == pieces.last();
    const bool fileAddress = file && !bareName;
    // A real file address must be stable even when the known-unstable list would excuse it; only
    // web addresses, bare names and paths are let off.
    if (fuzz::isKnownUnstableMediaRef(ref) && !fileAddress)
        return;
    // The detail shows the raw text, the first normalisation and the second one, so the crash log
    // shows where the two differ.
    check(_normalizeMediaRef(ref) == ref, "a normalised reference normalises to itself",
          u"raw \""_s + raw + u"\" gives \""_s + ref + u"\" then \""_s + _normalizeMediaRef(ref) +
              u'"');
}

// Every timestamp is formatted, so the formatter runs on any input. Only UTC times from year 1
// onward must parse back to the identical Timestamp, microseconds included.
void checkTimestamp(const Timestamp& t) {
    const QString text = formatTimestamp(t);
    if (!t.isUtc)
        return; // a local time's text depends on the zone rules of this machine
    // Known: a year before 1 is written with its sign inside the four places
    // ("-024-01-01T..."), which does not read back.
    if (t.toDateTime().date().year() < 1)
        return;
    const std::optional<Timestamp> back = parseTimestamp(text);
    check(back.has_value() && *back == t, "a formatted UTC time reads back as itself",
          text + u" from %1"_s.arg(t.microsSinceEpoch));
}

// parseTimestampOrEpoch must agree with parseTimestamp and give Timestamp::epoch() when that
// fails. A text that does parse is also sent through the format-and-parse round trip.
void checkTimeText(const QString& text) {
    const std::optional<Timestamp> t = parseTimestamp(text);
    check(parseTimestampOrEpoch(text) == t.value_or(Timestamp::epoch()),
          "parseTimestampOrEpoch falls back to the epoch");
    if (t)
        checkTimestamp(*t);
}

// For finite values, json::integer must truncate toward zero; for example, -3.9 gives -3. NaN,
// infinities and large magnitudes are only read, and their result is not checked.
void checkNumber(double d) {
    const QJsonValue v(d);
    const int n = json::integer(v);
    // The bound is exclusive, so both 2147483647 and -2147483648 fall outside it. The same bound
    // guards the check that an integral value's text form reads back as the same integer.
    if (std::isfinite(d) && std::fabs(d) < 2147483647.0)
        check(n == static_cast<int>(std::trunc(d)), "a number in range is truncated");
    // The text form of an integral number reads back as the same integer.
    if (std::trunc(d) == d && std::fabs(d) < 2147483647.0)
        check(json::integer(QJsonValue(json::text(v))) == n, "text of an integer reads back",
              json::text(v));
}

// Blanks around an integer's text must not change its reading. A nonzero result must also read the
// same from a JSON number; zero is left out of that comparison.
void checkNumberText(const QString& text) {
    const int n = json::integer(QJsonValue(text));
    check(json::integer(QJsonValue(u"  "_s + text + u'\t')) == n,
          "surrounding blanks do not change an integer's reading", text);
    if (n != 0) {
        check(json::integer(QJsonValue(static_cast<double>(n))) == n,
              "an integer read from text reads the same as a number", text);
    }
    // Text that Qt reads as a double goes on to the number checks. Text that reads as a 64-bit
    // integer is taken as microseconds since the epoch.
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (ok)
        checkNumber(d);
    const qlonglong micros = text.toLongLong(&ok);
    if (ok) {
        // As a UTC time it must round-trip; the local form is only formatted, because its text
        // depends on this machine's zone rules.
        checkTimestamp({micros, true});
        formatTimestamp({micros, false});
    }
}

// Every text is tried in all three roles: media reference, time and number.
void checkText(const QString& text) {
    checkMediaRef(text);
    checkTimeText(text);
    checkNumberText(text);
}

// Sends v through every lenient reader, then checks properties for its type. Children are visited
// only while depth is below 8, so a value at depth 8 is still checked but its members and elements
// are not.
void checkValue(const QJsonValue& v, int depth) {
    const QString text = json::text(v);
    // The result is discarded; the call only runs the integer reader on every kind of value.
    json::integer(v);
    const QJsonObject object = json::object(v);
    const TextMap map = json::textMap(v);
    // Any non-object must read as an empty object and an empty text map.
    check(v.isObject() || (object.isEmpty() && map.isEmpty()),
          "only an object reads as an object or a text map");
    if (json::isAbsent(v))
        check(text.isEmpty(), "absent or null reads as empty text");

    switch (v.type()) {
    case QJsonValue::String:
        check(text == v.toString(), "a string reads as itself");
        checkText(text);
        break;
    case QJsonValue::Double:
        checkNumber(v.toDouble());
        break;
    case QJsonValue::Bool:
        check(text == (v.toBool() ? u"true"_s : u"false"_s), "a boolean reads as true or false");
        break;
    case QJsonValue::Object: {
        // QJsonObject::keys comes back sorted, so the text map must list the same keys in the same
        // order.
        check(map.keys() == object.keys(), "a text map keeps the object's keys in order");
        // firstPresent over "a", "b" and "text" must find a value exactly when at least one of
        // those keys holds a present value.
        const QJsonValue first = json::firstPresent(object, {"a"_L1, "b"_L1, "text"_L1});
        const bool anyPresent = !json::isAbsent(object.value("a"_L1)) ||
                                !json::isAbsent(object.value("b"_L1)) ||
                                !json::isAbsent(object.value("text"_L1));
        check(anyPresent == !json::isAbsent(first), "firstPresent finds a present key");
        if (depth < 8) {
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                // Object keys are arbitrary text too, so they go through the same text checks as
                // string values.
                checkText(it.key());
                checkValue(it.value(), depth + 1);
            }
        }
        break;
    }
    case QJsonValue::Array:
        if (depth < 8) {
            const QJsonArray array = v.toArray();
            for (const QJsonValue& element : array)
                checkValue(element, depth + 1);
        }
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
}

} // namespace

// Splits the input at up to three NUL bytes. For example, "a\0b\0{...}" gives the texts "a" and
// "b" and then the JSON "{...}". Bytes after the third NUL all go to the JSON part, NULs included.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray rest = fuzz::bytesOf(data, size);
    for (int field = 0; field < 3; ++field) {
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            break;
        checkText(QString::fromUtf8(rest.left(end)));
        // The slice skips the NUL itself, so the next field starts just after it.
        rest = rest.mid(end + 1);
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(rest, &error);
    // A remainder that is not valid JSON is still tried as one more text.
    if (error.error != QJsonParseError::NoError) {
        checkText(QString::fromUtf8(rest));
        return 0;
    }
    // A parsed document is either an object or an array, so the top value is one of those two.
    checkValue(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), 0);
    return 0;
}
