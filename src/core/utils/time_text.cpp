/*
 * Converts Timestamps to and from QDateTime and ISO-8601 text. Formatting takes the date and time
 * to the millisecond from toDateTime and appends the microseconds below it. Parsing matches
 * isoPattern, checks the fields, gets milliseconds from QDateTime (UTC when a zone is given, local
 * otherwise) and scales them to microseconds with overflow checks.
 */
#include "core/utils/time_text.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <QtNumeric>

namespace marlevo {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;

// Rounds toward negative infinity: floorDiv(-1500, 1000) is -2 where -1500 / 1000 is -1, so a time
// before the epoch falls into the millisecond that contains it.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

const QRegularExpression& isoPattern() {
    // Groups: 1-3 are year, month and day; 4-6 are hour, minute and second; 7 is the fraction
    // digits; 8 is the whole zone, allowed only after a time; 9-11 are the offset's sign, hours
    // and minutes.
    static const QRegularExpression re(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?\z)"));          // zone
    return re;
}

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    // Any spec but local time, fixed offsets and named zones included, is held as UTC with the
    // same instant.
    return {dateTime.toMSecsSinceEpoch() * kMicrosPerMilli, dateTime.timeSpec() != Qt::LocalTime};
}

QDateTime Timestamp::toDateTime() const {
    const qint64 ms = floorDiv(microsSinceEpoch, kMicrosPerMilli);
    return isUtc ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                 : QDateTime::fromMSecsSinceEpoch(ms);
}

QString formatTimestamp(const Timestamp& t) {
    const QDateTime dt = t.toDateTime();
    const QDate d = dt.date();
    const QTime tm = dt.time();
    // The microseconds below the millisecond, 0..999 also before the epoch
    // (taken as a remainder: multiplying back can overflow near the limit).
    const qint64 micros =
        (t.microsSinceEpoch % kMicrosPerMilli + kMicrosPerMilli) % kMicrosPerMilli;
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(d.year(), 4, 10, QLatin1Char('0'))
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0'))
                      .arg(tm.hour(), 2, 10, QLatin1Char('0'))
                      .arg(tm.minute(), 2, 10, QLatin1Char('0'))
                      .arg(tm.second(), 2, 10, QLatin1Char('0'))
                      .arg(tm.msec(), 3, 10, QLatin1Char('0'));
    // Example: 1500 µs gives millisecond 1 and micros 500, so the text ends in .001500; -1 µs
    // floors to millisecond -1 and micros 999, so it ends in .999999.
    if (micros != 0)
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (t.isUtc)
        out += QLatin1Char('Z');
    return out;
}

std::optional<Timestamp> parseTimestamp(QStringView text) {
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // An absent group reads as 0, so a date alone is midnight and a time without seconds has
    // second 0.
    const auto num = [&m](int group) {
        return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
    };
    const QDate date(num(1), num(2), num(3));
    if (!date.isValid())
        return std::nullopt;
    const int hour = num(4);
    const int minute = num(5);
    const int second = num(6);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // The fraction keeps microseconds; further digits are dropped.
    qint64 fractionMicros = 0;
    const QStringView fraction = m.capturedView(7);
    // Pads or cuts to six digits: "12" gives 120000 and "1234567" gives 123456.
    for (int i = 0; i < 6; ++i) {
        fractionMicros *= 10;
        if (i < fraction.size())
            fractionMicros += fraction.at(i).unicode() - u'0';
    }

    const QTime time(hour, minute, second);
    const bool hasZone = !m.capturedView(8).isEmpty();
    qint64 ms = 0;
    if (hasZone) {
        ms = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
        if (!m.capturedView(9).isEmpty()) {
            const int sign = m.capturedView(9) == u"-" ? -1 : 1;
            const int offsetMinutes = num(10) * 60 + num(11);
            // Subtracting the offset reaches UTC: 14:00+02:00 becomes 12:00Z; a "-" sign adds the
            // offset instead.
            ms -= qint64(sign) * offsetMinutes * 60 * 1000;
        }
    } else {
        const QDateTime local(date, time);
        if (!local.isValid())
            return std::nullopt;
        ms = local.toMSecsSinceEpoch();
    }
    // Six-digit years reach beyond what microseconds since the epoch can
    // hold (about 292,000 years either way): such a text is not a time.
    qint64 micros = 0;
    if (qMulOverflow(ms, kMicrosPerMilli, &micros) ||
        qAddOverflow(micros, fractionMicros, &micros)) {
        return std::nullopt;
    }
    return Timestamp{micros, hasZone};
}

Timestamp parseTimestampOrEpoch(QStringView text) {
    return parseTimestamp(text).value_or(Timestamp::epoch());
}

} // namespace marlevo
