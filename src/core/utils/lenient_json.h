#pragma once

#include "core/utils/ordered_map.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <stdexcept>

namespace marlevo {

// A per-language text map of the content ("en" -> "...").
using TextMap = OrderedMap<QString, QString>;

// A content or record file that cannot be read: bad JSON, or a value of a
// kind the format does not allow where it must not fall back.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Lenient reading shared by every shipped or stored format.
namespace json {

// Absent (undefined) or null.
inline bool isAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// The value of the first key whose value is neither absent nor null; an
// undefined value when every key is absent or null.
QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<QLatin1StringView> keys);

// text(firstPresent(object, keys)), read in place: the hot path of the
// content files, which hold thousands of texts.
QString firstText(const QJsonObject& object, std::initializer_list<QLatin1StringView> keys);

// Absent or null give empty text; any other value gives its text form
// (12 -> "12", true -> "true"). Not trimmed.
QString text(const QJsonValue& v);

// An integer as it is; a real number truncated towards zero; anything else
// read from its text as a decimal integer; 0 when absent or unreadable.
// Values beyond the range of int are clamped.
int integer(const QJsonValue& v);
// The same in 64 bits (file sizes): values beyond the range of qint64 are
// clamped, texts with more digits than it holds read as 0.
qint64 integer64(const QJsonValue& v);

// A JSON object as it is; anything else gives an empty object.
QJsonObject object(const QJsonValue& v);

// A JSON object gives each key with the text form of its value; anything
// else gives an empty map.
TextMap textMap(const QJsonValue& v);

// Decodes a UTF-8 JSON document whose top level must be an object.
// Throws FormatError naming the offset of a syntax error.
QJsonObject decodeObject(const QByteArray& bytes);

// The JSON kind of a value, for error messages ("an array", "text", ...).
QString kindName(const QJsonValue& v);

// Throws FormatError unless v is an object, absent or null.
QJsonObject requireObjectOrAbsent(const QJsonValue& v, QLatin1StringView what);
// Throws FormatError unless v is an array, absent or null.
QJsonArray requireArrayOrAbsent(const QJsonValue& v, QLatin1StringView what);

} // namespace json
} // namespace marlevo
