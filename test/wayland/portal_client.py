#!/usr/bin/python3
"""Asks the ScreenCast portal for a stream as an application does, then runs a program on it.

    portal_client.py [--types N] [--cursor-mode N] PROGRAM [ARG...]

CreateSession, SelectSources (persist_mode 2), Start and OpenPipeWireRemote on the session bus;
then runs PROGRAM ARG... --fd FD --node ID with the PipeWire connection the portal handed out,
keeps the session open while it runs, closes the session and exits with its status. Portal
failures exit 3 with the reason on stderr. Used by the bench's bare consumer and the harness's
own test (test/wayland/frame_copier.c is the usual PROGRAM).
"""
import argparse
import os
import subprocess
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = ('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop')
SCREEN_CAST = 'org.freedesktop.portal.ScreenCast'
TIME_LIMIT_S = 10


class Portal:
    def __init__(self):
        DBusGMainLoop(set_as_default=True)
        self.bus = dbus.SessionBus()
        self.screen_cast = dbus.Interface(self.bus.get_object(*PORTAL), SCREEN_CAST)
        self.sender = self.bus.get_unique_name()[1:].replace('.', '_')
        self.serial = 0

    def call(self, method, *args):
        """Calls a Request-returning method and waits for its Response: (code, results)."""
        self.serial += 1
        token = 'tessorin%d' % self.serial
        path = '%s/request/%s/%s' % (PORTAL[1], self.sender, token)
        loop, answer = GLib.MainLoop(), []

        def on_response(code, results):
            answer.append((int(code), results))
            loop.quit()

        match = self.bus.add_signal_receiver(on_response, 'Response', 'org.freedesktop.portal.Request', path=path)
        options = dict(args[-1], handle_token=token)
        getattr(self.screen_cast, method)(*args[:-1], options)
        timer = GLib.timeout_add_seconds(TIME_LIMIT_S, loop.quit)
        loop.run()
        if answer:
            GLib.source_remove(timer)
        match.remove()
        if not answer:
            raise RuntimeError('%s: no response in %d s' % (method, TIME_LIMIT_S))
        if answer[0][0] != 0:
            raise RuntimeError('%s: response %d' % (method, answer[0][0]))
        return answer[0][1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--types', type=int, default=1)
    parser.add_argument('--cursor-mode', type=int, default=1)
    parser.add_argument('program', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    try:
        portal = Portal()
        created = portal.call('CreateSession', {'session_handle_token': 'tessorin'})
        session = dbus.ObjectPath(str(created['session_handle']))
        portal.call('SelectSources', session, {'types': dbus.UInt32(args.types),
                                               'cursor_mode': dbus.UInt32(args.cursor_mode),
                                               'persist_mode': dbus.UInt32(2)})
        started = portal.call('Start', session, '', {})
        node = int(started['streams'][0][0])
        fd = portal.screen_cast.OpenPipeWireRemote(session, {}).take()
    except (dbus.exceptions.DBusException, RuntimeError, KeyError, IndexError) as error:
        print('portal_client: %s' % error, file=sys.stderr)
        return 3
    try:
        return subprocess.run(args.program + ['--fd', str(fd), '--node', str(node)], pass_fds=[fd]).returncode
    finally:
        os.close(fd)
        dbus.Interface(portal.bus.get_object(PORTAL[0], session), 'org.freedesktop.portal.Session').Close()


if __name__ == '__main__':
    sys.exit(main())
