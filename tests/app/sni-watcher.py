#!/usr/bin/python3
"""A StatusNotifierItem host for the tests: owns org.kde.StatusNotifierWatcher on the session bus,
records each item that registers, and writes what the item shows (icon name and pixmaps,
tooltip, menu) to OUT as JSON lines whenever the item registers or says it changed.
    sni-watcher.py OUT"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
out_path = sys.argv[1]


def item_properties(bus, service, path):
    props = dbus.Interface(bus.get_object(service, path), "org.freedesktop.DBus.Properties").GetAll(ITEM)
    tooltip = props.get("ToolTip", ("", [], "", ""))
    pixmaps = [(int(w), int(h), len(data)) for (w, h, data) in props.get("IconPixmap", [])]
    record = {
        "service": service,
        "path": path,
        "id": str(props.get("Id", "")),
        "title": str(props.get("Title", "")),
        "status": str(props.get("Status", "")),
        "iconName": str(props.get("IconName", "")),
        "pixmaps": pixmaps,
        "tooltipTitle": str(tooltip[2]),
        "tooltipText": str(tooltip[3]),
        "menu": str(props.get("Menu", "")),
        "menuLabels": [],
    }
    if record["menu"]:
        menu = dbus.Interface(bus.get_object(service, record["menu"]), "com.canonical.dbusmenu")
        _, layout = menu.GetLayout(0, -1, ["label"])
        record["menuLabels"] = [str(child[1].get("label", "")) for child in layout[2]]
    return record


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    def write(self, service, path):
        try:
            record = item_properties(self.bus, service, path)
        except dbus.DBusException as e:
            record = {"service": service, "path": path, "error": str(e)}
        with open(out_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, item, sender=None):
        service, path = (sender, item) if item.startswith("/") else (item, "/StatusNotifierItem")
        self.items.append(service + path)
        for signal in ("NewIcon", "NewToolTip", "NewStatus", "NewTitle"):
            self.bus.add_signal_receiver(lambda *a, s=service, p=path: GLib.timeout_add(50, self.once, s, p),
                                         signal_name=signal, dbus_interface=ITEM, bus_name=service, path=path)
        self.StatusNotifierItemRegistered(service + path)
        GLib.idle_add(self.once, service, path)

    def once(self, service, path):
        self.write(service, path)
        return False

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, host):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    # Qt reads IsStatusNotifierHostRegistered through an interface built from introspection,
    # which must therefore name the properties (dbus-python's own lists none).
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
<interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
</interface></node>"""

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
watcher = Watcher(session)
name = dbus.service.BusName(WATCHER, session, do_not_queue=True)
GLib.MainLoop().run()
