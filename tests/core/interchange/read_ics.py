#!/usr/bin/env python3
"""Reads an .ics file with python3-icalendar (a reader independent of libical) and prints the
fields of each VTODO as one JSON object per line, for ICalendarTest."""
import json
import sys

try:
    import icalendar
except ImportError:
    print("SKIP: python3-icalendar is not installed")
    sys.exit(0)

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
        "categories": [str(c) for c in categories.cats] if categories is not None else [],
        "status": str(todo.get("STATUS")),
        "alarms": [str(a.get("ACTION")) for a in alarms],
        "source": str(todo.get("X-TAVRIX-SOURCE")),
    }, ensure_ascii=False, sort_keys=True))
