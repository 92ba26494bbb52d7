#pragma once

#include <QDateTime>

#include "core/time/Instant.h"

// Instants as Qt date-times and back, for the date fields of the editors.
namespace tavrix {

inline QDateTime toQDateTime(Instant t)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

inline Instant fromQDateTime(const QDateTime& t)
{
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::milliseconds(t.toMSecsSinceEpoch())));
}

} // namespace tavrix
