#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared files with a script in them, opened through their share links in a real headless
browser (Debian's chromium): the script never runs on the service's origin.

Each file's script would mark the document ("ran42", a text the file itself does not hold) and
fetch an avatar address of the origin it runs on, which the service records. The same bytes
served with their types but without the service's headers, from a plain server of the test,
show that the browser runs them there: the check sees a script that runs.

Exits with 77 (skipped) when no chromium is installed."""

import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import test_nimbo_reference as reference
from test_nimbo_reference import API_KEY, Service, parse, status

MARK = 'ran42'
BEACON = '/avatar/42.png'
SCRIPT = (b'document.documentElement.setAttribute("data-state", "ran" + (40 + 2));'
          b'document.title = "ran" + (40 + 2);'
          b'fetch("/avatar/" + (40 + 2) + ".png");')

HOSTILE = [
    ('drawing.svg', 'image/svg+xml',
     b'<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
     b'<rect width="64" height="64" fill="red"/><script>' + SCRIPT + b'</script></svg>'),
    ('page.html', 'text/html',
     b'<!DOCTYPE html><html><head><title>shared</title></head><body><p>hello</p><script>' +
     SCRIPT + b'</script></body></html>'),
]


def find_chromium():
    for name in ('chromium', 'chromium-browser'):
        path = shutil.which(name)
        if path:
            return path
    return None


class ControlServer:
    """Serves the hostile files as an ordinary web server would: the type, nothing else."""

    def __init__(self):
        self.requests = []
        files = {'/' + name: (ctype, data) for name, ctype, data in HOSTILE}
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                found = files.get(self.path)
                if not found:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header('Content-Type', found[0])
                self.send_header('Content-Length', str(len(found[1])))
                self.end_headers()
                self.wfile.write(found[1])

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return 'http://127.0.0.1:%d/%s' % (self.server.server_address[1], name)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SharedFilesInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = find_chromium()
        cls.profile = tempfile.TemporaryDirectory(prefix='snapvale-chromium-')
        cls.control = ControlServer()
        cls.service = Service().start()
        token = cls.service.token()
        cls.links = {}
        for name, _, data in HOSTILE:
            root = parse(cls.service.upload(token, 0, '/home/me/' + name, data))
            assert status(root) == 'upload_ok', root
            file_id = root.find('files')[0].get('id')
            share = parse(cls.service.rest(['action=public_share', 'api_key=' + API_KEY,
                                            'auth_token=' + token, 'target=file',
                                            'target_id=' + file_id]))
            cls.links[name] = share.find('public_name').text

    @classmethod
    def tearDownClass(cls):
        cls.service.close()
        cls.control.close()
        cls.profile.cleanup()

    def dump_dom(self, url):
        """The document as the browser has it once the page and its scripts had their time."""
        # A profile of its own, not the home folder's.
        args = [self.chromium, '--headless', '--disable-gpu', '--no-sandbox', '--no-first-run',
                '--disable-extensions', '--disable-background-networking',
                '--ignore-certificate-errors', '--user-data-dir=' + self.profile.name,
                '--virtual-time-budget=5000', '--dump-dom', url]
        # Kept away from the test command's desktop session: a headless browser needs neither
        # the display nor the session bus, whose portals it would otherwise wait for.
        env = {key: value for key, value in os.environ.items()
               if key not in ('DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120, cwd=self.profile.name, env=env)
        return done.stdout.decode('utf-8', 'replace')

    def beacon_reached_service(self):
        return os.path.exists(os.path.join(self.service.data, 'record', 'last-avatar-head.txt'))

    def test_scripts_run_where_the_files_are_served_without_the_headers(self):
        for name, _, _ in HOSTILE:
            with self.subTest(name):
                self.control.requests.clear()
                dom = self.dump_dom(self.control.url(name))
                self.assertIn(MARK, dom)
                self.assertIn(BEACON, self.control.requests)

    def test_shared_files_never_run_their_script(self):
        # The plain port and the one that speaks both schemes (over HTTPS: the service's
        # certificate is its own, so the browser is told to take it).
        plain = 'http://127.0.0.1:%d' % self.service.http_port
        secure = 'https://127.0.0.1:%d' % self.service.port
        for base in (plain, secure):
            for name, _, _ in HOSTILE:
                with self.subTest(name, base=base):
                    dom = self.dump_dom(base + '/shared/' + self.links[name])
                    self.assertNotIn(MARK, dom)
                    self.assertFalse(self.beacon_reached_service())
                    if name == 'drawing.svg':
                        # Shown as the picture it is, only its script kept from running.
                        self.assertIn('<rect', dom)
                    elif name == 'page.html':
                        # Shown as text: the script is there to read, not to run.
                        self.assertIn('&lt;script&gt;', dom)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--certs', required=True)
    args, rest = parser.parse_known_args()
    reference.BINARY, reference.CERTS = args.binary, args.certs
    if not find_chromium():
        print('test_shared_files_in_browser: skipped, no chromium installed '
              '(scripts/setup.sh installs it)')
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
