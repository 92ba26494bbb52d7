#!/usr/bin/env python3
"""Reads an .ics file with python3-icalendar (a reader independent of libical) and prints the
fields of each VTODO as one JSON object per line, for ICalendarTest. A repeating to-do is expanded
as calendar clients do (dateutil's rrulestr from its DTSTART): its first three occurrences. A rule
without a DTSTART to count from fails the run, as it fails those clients."""
import datetime
import json
import sys

try:
    import icalendar
    from dateutil.rrule import rrulestr
except ImportError:
    print("SKIP: python3-icalendar is not installed")
    sys.exit(0)


def iso(value):
    return value.isoformat() if hasattr(value, "isoformat") else str(value)


def occurrences(todo):
    rrule = todo.get("RRULE")
    if rrule is None:
        return []
    start = todo.get("DTSTART")
    if start is None:
        sys.exit("RRULE without DTSTART: " + str(todo.get("SUMMARY")))
    first = start.dt
    is_date = not isinstance(first, datetime.datetime)
    if is_date:
        first = datetime.datetime(first.year, first.month, first.day)
    rule = rrulestr(rrule.to_ical().decode(), dtstart=first)
    found = []
    for at in rule:
        found.append(at.date().isoformat() if is_date else at.isoformat())
        if len(found) == 3:
            break
    return found


with open(sys.argv[1], "rb") as f:
    calendar = icalendar.Calendar.from_ical(f.read())
for todo in calendar.walk("VTODO"):
    due = todo.get("DUE")
    rrule = todo.get("RRULE")
    categories = todo.get("CATEGORIES")
    alarms = [a for a in todo.walk("VALARM")]
    print(json.dumps({
        "uid": str(todo.get("UID")),
        "summary": str(todo.get("SUMMARY")),
        "description": str(todo.get("DESCRIPTION")) if todo.get("DESCRIPTION") is not None else None,
        "due": due.dt.isoformat() if due is not None else None,
        "priority": int(todo.get("PRIORITY")) if todo.get("PRIORITY") is not None else None,
        "rrule": rrule.to_ical().decode() if rrule is not None else None,
        "occurrences": occurrences(todo),
        "categories": [str(c) for c in categories.cats] if categories is not None else [],
        "status": str(todo.get("STATUS")),
        "alarms": [str(a.get("ACTION")) for a in alarms],
        "triggers": [iso(a.decoded("TRIGGER")) for a in alarms],
        "source": str(todo.get("X-TAVRIX-SOURCE")),
    }, ensure_ascii=False, sort_keys=True))
