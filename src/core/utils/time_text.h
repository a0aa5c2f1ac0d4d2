#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace marlevo {

// A point in time with microsecond precision that remembers whether it is
// held in UTC or in local time, as the learner records store it.
struct Timestamp {
    qint64 microsSinceEpoch = 0;
    bool isUtc = false;

    // 1970-01-01 00:00:00 UTC, held as a local time.
    static Timestamp epoch() { return {}; }
    // A local QDateTime stays local; a UTC (or fixed offset) one is held in UTC.
    static Timestamp fromDateTime(const QDateTime& dateTime);

    QDateTime toDateTime() const;
    Timestamp toLocal() const { return {microsSinceEpoch, false}; }
    Timestamp toUtc() const { return {microsSinceEpoch, true}; }

    bool isAfter(const Timestamp& other) const { return microsSinceEpoch > other.microsSinceEpoch; }
    bool isBefore(const Timestamp& other) const {
        return microsSinceEpoch < other.microsSinceEpoch;
    }

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// ISO-8601 extended form: 2025-03-01T14:05:09.120, microseconds appended
// only when not zero (2025-03-01T14:05:09.120500), "Z" after a UTC time.
QString formatTimestamp(const Timestamp& t);

// Reads the ISO-8601 forms the records may hold: date with optional time,
// fraction and zone ("Z" or an offset, both read as UTC); date parts with
// or without hyphens. Nothing when the text is not such a time.
std::optional<Timestamp> parseTimestamp(QStringView text);

// parseTimestamp, or the epoch when the text cannot be read.
Timestamp parseTimestampOrEpoch(QStringView text);

} // namespace marlevo
