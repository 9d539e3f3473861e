#!/usr/bin/python3
"""The ScreenCast portal of a desktop with no compositor, for the Wayland tests.

Owns org.freedesktop.portal.Desktop on the session bus and answers
org.freedesktop.portal.ScreenCast (version 4) with the portal's own request/response protocol:
each call returns a Request object path at once, and the Response signal on that object follows
after the call has returned. Start shows a "dialog" that only the test answers; the stream it
grants is a PipeWire node the test started (test/wayland/screen_producer.c).

    fake_portal.py --node ID [--size WxH] [--source-types N] [--restrict-helper PATH] [--restrict]

Prints "ready" once it owns the name. Then reads one command per line on stdin and answers each
with one line of JSON on stdout (test/js/wayland-servers.js drives it):

    set response N     how the next dialogs end: 0 chosen, 1 cancelled, 2 failed
    set hold 0|1       1: dialogs stay open until "release" or until their session is closed
    set source-types N AvailableSourceTypes (1 monitor, 2 window)
    set node ID        the PipeWire node the Start response streams
    set size WxH       the size it reports for that stream
    set restrict 0|1   1: OpenPipeWireRemote hands out a connection that sees only the streamed
                       node, as xdg-desktop-portal does (through the pipewire_restrict helper)
    release            ends the open dialogs with the current response
    close              emits Session::Closed on every open session and ends it
    state              {"dialogs", "open_dialogs", "sessions", "closed_by_client", "restored",
                        "last_selection": the options of the last SelectSources}

A restore token is returned when SelectSources asked for persist_mode 1 or 2. Each token is good
for one later SelectSources of the same source type, which then starts without a dialog and gets a
new token. The end of stdin or SIGTERM ends the portal.
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DESKTOP = 'org.freedesktop.portal.Desktop'
DESKTOP_PATH = '/org/freedesktop/portal/desktop'
SCREEN_CAST = 'org.freedesktop.portal.ScreenCast'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
PROPERTIES = 'org.freedesktop.DBus.Properties'
MONITOR, WINDOW = 1, 2
CURSOR_HIDDEN, CURSOR_EMBEDDED = 1, 2


def failure(message, name='org.freedesktop.portal.Error.InvalidArgument'):
    return dbus.exceptions.DBusException(message, name=name)


def sender_part(sender):
    return sender[1:].replace('.', '_')


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.done = False

    @dbus.service.method(REQUEST)
    def Close(self):
        self.finish()

    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, response, results):
        pass

    def answer(self, response, results):
        """Emits Response once the current method call has returned, then goes away."""
        def emit():
            if not self.done:
                self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature='sv'))
                self.finish()
            return False
        GLib.idle_add(emit)

    def finish(self):
        if not self.done:
            self.done = True
            self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, portal, path, sender):
        super().__init__(portal.bus, path)
        self.portal, self.path, self.sender = portal, path, sender
        self.state = 'created'  # then 'selected', 'started', 'closed'
        self.types, self.persist_mode, self.restored = MONITOR, 0, False
        self.dialog = None  # the Request of an open dialog
        self.nodes = []

    @dbus.service.method(SESSION)
    def Close(self):
        self.portal.closed_by_client += 1
        self.end(emit_closed=False)

    @dbus.service.signal(SESSION, signature='a{sv}')
    def Closed(self, details):
        pass

    def end(self, emit_closed):
        if self.state == 'closed':
            return
        self.state = 'closed'
        if self.dialog is not None:  # the dialog goes away unanswered
            self.dialog.finish()
            self.dialog = None
        if emit_closed:
            self.Closed(dbus.Dictionary({}, signature='sv'))
        self.remove_from_connection()
        self.portal.sessions.pop(self.path, None)


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, DESKTOP_PATH)
        self.bus, self.args = bus, args
        self.settings = {'response': 0, 'hold': 0, 'source-types': args.source_types, 'node': args.node,
                         'size': args.size, 'restrict': int(args.restrict)}
        self.sessions, self.tokens = {}, {}
        self.serial = self.dialogs = self.closed_by_client = self.restored = 0
        self.last_selection = None
        bus.add_signal_receiver(self.on_name_owner_changed, 'NameOwnerChanged', 'org.freedesktop.DBus')

    def on_name_owner_changed(self, name, old_owner, new_owner):
        if name.startswith(':') and not new_owner:  # a client left the bus: its sessions end
            for session in [s for s in self.sessions.values() if s.sender == name]:
                session.end(emit_closed=False)

    def new_request(self, sender, options):
        self.serial += 1
        token = str(options.get('handle_token', 't%d' % self.serial))
        return Request(self.bus, '%s/request/%s/%s' % (DESKTOP_PATH, sender_part(sender), token))

    def session_of(self, handle, sender, state):
        session = self.sessions.get(str(handle))
        if session is None or session.sender != sender:
            raise failure('No such session', 'org.freedesktop.DBus.Error.AccessDenied')
        if session.state != state:
            raise failure('The session is %s, not %s' % (session.state, state), 'org.freedesktop.DBus.Error.Failed')
        return session

    @dbus.service.method(SCREEN_CAST, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        request = self.new_request(sender, options)
        token = str(options.get('session_handle_token', 's%d' % self.serial))
        path = '%s/session/%s/%s' % (DESKTOP_PATH, sender_part(sender), token)
        if path in self.sessions:
            raise failure('Session token in use')
        self.sessions[path] = Session(self, path, sender)
        # A string, not an object path: what xdg-desktop-portal sends.
        request.answer(0, {'session_handle': dbus.String(path)})
        return request.path

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectSources(self, session_handle, options, sender):
        session = self.session_of(session_handle, sender, 'created')
        types = int(options.get('types', MONITOR))
        if types == 0 or types & ~self.settings['source-types']:
            raise failure('Source types %d not available' % types)
        cursor = int(options.get('cursor_mode', CURSOR_HIDDEN))
        if cursor & ~(CURSOR_HIDDEN | CURSOR_EMBEDDED):
            raise failure('Cursor mode %d not available' % cursor)
        session.types, session.persist_mode = types, int(options.get('persist_mode', 0))
        self.last_selection = {'types': types, 'cursor_mode': cursor, 'persist_mode': session.persist_mode,
                               'restore_token': bool(options.get('restore_token'))}
        token = str(options.get('restore_token', ''))
        if token and self.tokens.get(token) == types:
            del self.tokens[token]  # good for one use
            session.restored = True
        session.state = 'selected'
        request = self.new_request(sender, options)
        request.answer(0, {})
        return request.path

    @dbus.service.method(SCREEN_CAST, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
    def Start(self, session_handle, parent_window, options, sender):
        session = self.session_of(session_handle, sender, 'selected')
        request = self.new_request(sender, options)
        if session.restored:  # the earlier choice stands: no dialog
            self.restored += 1
            self.grant(session, request)
            return request.path
        self.dialogs += 1
        session.dialog = request
        if not self.settings['hold']:
            GLib.idle_add(lambda: self.end_dialog(session) and False)
        return request.path

    def end_dialog(self, session):
        request, session.dialog = session.dialog, None
        if request is None or request.done:
            return
        response = self.settings['response']
        if response == 0:
            self.grant(session, request)
        else:
            request.answer(response, {})
            session.end(emit_closed=False)

    def grant(self, session, request):
        width, height = self.settings['size']
        kind = WINDOW if session.types == WINDOW else MONITOR
        node = self.settings['node']
        stream = {'id': dbus.String('0'), 'source_type': dbus.UInt32(kind),
                  'position': dbus.Struct((0, 0), signature='ii'),
                  'size': dbus.Struct((width, height), signature='ii')}
        results = {'streams': dbus.Array([dbus.Struct((dbus.UInt32(node), dbus.Dictionary(stream, signature='sv')))],
                                         signature='(ua{sv})')}
        if session.persist_mode:
            self.serial += 1
            token = 'tessorin-test-token-%d' % self.serial
            self.tokens[token] = session.types
            results['restore_token'] = dbus.String(token)
        session.nodes, session.state = [node], 'started'
        request.answer(0, results)

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='h', sender_keyword='sender')
    def OpenPipeWireRemote(self, session_handle, options, sender):
        session = self.session_of(session_handle, sender, 'started')
        runtime = os.environ.get('PIPEWIRE_RUNTIME_DIR') or os.environ['XDG_RUNTIME_DIR']
        # Connected from this process, as the real portal does: PipeWire then knows the connection
        # as the portal's and the session manager leaves its permissions to the portal.
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.connect(os.path.join(runtime, 'pipewire-0'))
        fd = connection.detach()
        try:
            if self.settings['restrict']:
                helper = subprocess.run([self.args.restrict_helper, str(fd)] + [str(n) for n in session.nodes],
                                        pass_fds=[fd], timeout=10)
                if helper.returncode != 0:
                    raise failure('PipeWire refused the permissions', 'org.freedesktop.DBus.Error.Failed')
            return dbus.types.UnixFd(fd)  # sends a duplicate
        finally:
            os.close(fd)

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        values = self.GetAll(interface)
        if name not in values:
            raise failure('No property %s' % name, 'org.freedesktop.DBus.Error.UnknownProperty')
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface != SCREEN_CAST:
            return dbus.Dictionary({}, signature='sv')
        return dbus.Dictionary({'AvailableSourceTypes': dbus.UInt32(self.settings['source-types']),
                                'AvailableCursorModes': dbus.UInt32(CURSOR_HIDDEN | CURSOR_EMBEDDED),
                                'version': dbus.UInt32(4)}, signature='sv')

    # The test's side, one line each way.
    def command(self, line):
        words = line.split()
        if len(words) == 3 and words[0] == 'set' and words[1] in self.settings:
            key, value = words[1], words[2]
            self.settings[key] = tuple(int(v) for v in value.split('x')) if key == 'size' else int(value)
            return {'ok': True}
        if words == ['release']:
            open_dialogs = [s for s in self.sessions.values() if s.dialog is not None]
            for session in open_dialogs:
                self.end_dialog(session)
            return {'released': len(open_dialogs)}
        if words == ['close']:
            sessions = list(self.sessions.values())
            for session in sessions:
                session.end(emit_closed=True)
            return {'closed': len(sessions)}
        if words == ['state']:
            return {'dialogs': self.dialogs,
                    'open_dialogs': sum(1 for s in self.sessions.values() if s.dialog is not None),
                    'sessions': len(self.sessions), 'closed_by_client': self.closed_by_client,
                    'restored': self.restored, 'last_selection': self.last_selection}
        return {'error': 'unknown command: %s' % line}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--node', type=int, required=True)
    parser.add_argument('--size', type=lambda v: tuple(int(n) for n in v.split('x')), default=(1920, 1080))
    parser.add_argument('--source-types', type=int, default=MONITOR | WINDOW)
    parser.add_argument('--restrict', action='store_true')
    parser.add_argument('--restrict-helper', default='pipewire_restrict')
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = ScreenCast(bus, args)
    name = dbus.service.BusName(DESKTOP, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)

    pending = ['']

    def on_stdin(channel, condition):
        data = os.read(sys.stdin.fileno(), 4096).decode()
        if not data:
            loop.quit()
            return False
        pending[0] += data
        while '\n' in pending[0]:
            line, pending[0] = pending[0].split('\n', 1)
            print(json.dumps(portal.command(line.strip())), flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    print('ready', flush=True)
    loop.run()
    for session in list(portal.sessions.values()):
        session.end(emit_closed=False)
    del name


if __name__ == '__main__':
    main()
