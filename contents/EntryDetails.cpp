/*
 * Builds the one-line summary of a photo's or song's details. entryDetailsText reads the stored
 * details for a key and hands them to mediaDetailsText, which gathers the fields that are present
 * and joins them, so a missing field leaves no stray separator.
 */
#include "contents/EntryDetails.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace kadrix {

namespace {

// "3:45", or "1:02:03" from an hour on.
QString durationText(std::int64_t ms) {
    // Rounds to the nearest second: 224600 ms becomes 225 s and shows as "3:45", where plain
    // division would give "3:44".
    const std::int64_t seconds = (ms + 500) / 1000;
    const auto twoDigits = [](std::int64_t n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(twoDigits((seconds / 60) % 60), twoDigits(seconds % 60));
}

}  // namespace

QString mediaDetailsText(const MediaDetails& d) {
    // A note replaces the whole line, whatever other fields are set.
    if (!d.note.isEmpty())
        return QStringLiteral("Details not read: ") + d.note;
    QStringList parts;
    if (d.kind == MediaDetails::Kind::Photo) {
        if (d.taken) {
            // Formatted in UTC so the stored seconds print the same date and time in any local
            // time zone.
            parts << QStringLiteral("Taken ") +
                         QDateTime::fromSecsSinceEpoch(*d.taken, QTimeZone::utc())
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // Many cameras repeat their make in the model ("Canon" / "Canon EOS 80D").
        QString camera = d.model;
        // An empty model does not start with the make, so it lands here too and the make stands
        // alone, without a trailing space.
        if (!d.make.isEmpty() && !d.model.startsWith(d.make, Qt::CaseInsensitive))
            camera = d.model.isEmpty() ? d.make : d.make + QLatin1Char(' ') + d.model;
        if (!camera.isEmpty())
            parts << camera;
        if (d.width && d.height)
            parts << QStringLiteral("%1 x %2").arg(*d.width).arg(*d.height);
        if (d.gps)
            parts << QStringLiteral("GPS");
    } else {
        for (const QString* text : {&d.title, &d.artist, &d.album}) {
            if (!text->isEmpty())
                parts << *text;
        }
        if (d.year)
            parts << QString::number(*d.year);
        if (d.durationMs)
            parts << durationText(*d.durationMs);
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString entryDetailsText(Database& db, const QString& tableName, std::int64_t key) {
    MediaDetailsRows::Reader reader(db, tableName);
    const std::optional<MediaDetails> details = reader.find(key);
    return details ? mediaDetailsText(*details) : QString();
}

}  // namespace kadrix
