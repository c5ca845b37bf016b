#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The headers every answer of the reference service carries, over HTTP, HTTPS and the port that
speaks both, and how shared files of each type are served: never as something that may run
script on the service's origin."""

import argparse
import socket
import ssl
import sys
import unittest

import test_nimbo_reference as reference
from test_nimbo_reference import API_KEY, Service, parse, status

PAGE_HEADERS = {
    'X-Content-Type-Options': 'nosniff',
    'X-Frame-Options': 'DENY',
    'Referrer-Policy': 'no-referrer',
}
HSTS = 'Strict-Transport-Security'


def header_values(headers, name):
    return [value for key, value in headers if key.lower() == name.lower()]


def policy(headers):
    values = header_values(headers, 'Content-Security-Policy')
    assert len(values) == 1, values  # two policies would both apply, and hide which one is meant
    return [d.strip() for d in values[0].split(';')]


def raw_answer_head(port, request, https):
    """The head of the answer to bytes the listener cannot read as a request."""
    with socket.create_connection(('127.0.0.1', port), timeout=20) as plain:
        s = plain
        if https:
            context = ssl.create_default_context(cafile=reference.CERTS + '/ca.pem')
            s = context.wrap_socket(plain, server_hostname='127.0.0.1')
        s.sendall(request)
        data = b''
        while b'\r\n\r\n' not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    lines = data.split(b'\r\n\r\n')[0].decode('latin-1').split('\r\n')
    code = int(lines[0].split()[1])
    return code, [tuple(part.strip() for part in line.split(':', 1)) for line in lines[1:]]


class Headers:
    https = False
    one_port = False
    service = None

    @classmethod
    def setUpClass(cls):
        cls.service = Service(one_port=cls.one_port).start()
        cls.token = cls.service.token()
        cls.shared = {}
        for name, data in SHARED_FILES:
            root = parse(cls.service.upload(cls.token, 0, '/home/me/' + name, data))
            assert status(root) == 'upload_ok', root
            file_id = root.find('files')[0].get('id')
            share = parse(cls.service.rest(['action=public_share', 'api_key=' + API_KEY,
                                            'auth_token=' + cls.token, 'target=file',
                                            'target_id=' + file_id]))
            cls.shared[name] = share.find('public_name').text

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def answers(self):
        """(what, status, headers) for every kind of answer the service gives."""
        get = lambda target: self.service.request('GET', target, https=self.https)
        out = []
        for what, target in [
                ('reply document', '/api/1.0/rest?action=get_account_info&api_key=' + API_KEY),
                ('shared file', '/shared/' + self.shared['shot.png']),
                ('page of a link that leads nowhere', '/shared/doesNotExist1'),
                ('avatar', '/avatar/1.png'),
                ('folder page', '/files/0/f/0/'),
                ('version file', '/apps/web/snapvale/version'),
                ('download page', '/apps/web/snapvale/download'),
                ('unknown path', '/nowhere')]:
            code, headers, _ = get(target)
            out.append((what, code, headers))
        code, headers, _ = self.service.request(
            'POST', '/api/1.0/xml', b'<request><action>authorization</action></request>',
            https=self.https)
        out.append(('sign-in reply', code, headers))
        port = self.service.port if self.one_port else (
            self.service.https_port if self.https else self.service.http_port)
        code, headers = raw_answer_head(
            port, b'POST /api/1.0/rest HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000'
            b'\r\n\r\nabc', self.https)
        out.append(('refusal of a body too large', code, headers))
        code, headers = raw_answer_head(port, b'NOT A REQUEST\r\n\r\n', self.https)
        out.append(('answer to a malformed request', code, headers))
        return out

    def test_every_answer_carries_the_security_headers(self):
        for what, code, headers in self.answers():
            with self.subTest(what, status=code):
                for name, value in PAGE_HEADERS.items():
                    self.assertEqual(header_values(headers, name), [value], name)
                directives = policy(headers)
                self.assertIn("frame-ancestors 'none'", directives)
                self.assertTrue("default-src 'none'" in directives or 'sandbox' in directives)
                self.assertEqual(len(header_values(headers, HSTS)), 1 if self.https else 0)
                if self.https:
                    self.assertRegex(header_values(headers, HSTS)[0], r'^max-age=[1-9][0-9]{6,}')

    def test_pages_of_the_service_allow_no_script(self):
        for target in ['/shared/doesNotExist1', '/files/0/f/0/', '/apps/web/snapvale/download']:
            with self.subTest(target):
                _, headers, _ = self.service.request('GET', target, https=self.https)
                directives = policy(headers)
                self.assertIn("default-src 'none'", directives)
                self.assertFalse(any(d.startswith('script-src') for d in directives))

    def test_shared_files_are_served_so_they_cannot_script(self):
        for name, data in SHARED_FILES:
            content_type, disposition = EXPECTED[name]
            with self.subTest(name):
                code, headers, content = self.service.request(
                    'GET', '/shared/' + self.shared[name], https=self.https)
                self.assertEqual(code, 200)
                self.assertEqual(content, data)
                self.assertEqual(header_values(headers, 'Content-Type'), [content_type])
                self.assertEqual(header_values(headers, 'X-Content-Type-Options'), ['nosniff'])
                [value] = header_values(headers, 'Content-Disposition')
                self.assertEqual(value.split(';')[0], disposition)
                self.assertIn("filename*=UTF-8''", value)
                directives = policy(headers)
                # A sandbox without allow-scripts: no script runs, and the document's origin is
                # not the service's.
                self.assertIn('sandbox', directives)
                self.assertIn("default-src 'none'", directives)
                self.assertFalse(any('allow-scripts' in d or 'allow-same-origin' in d or
                                     d.startswith('script-src') for d in directives))


SCRIPT = b'<script>document.title = "ran" + (40 + 2);</script>'
SHARED_FILES = [
    ('shot.png', b'\x89PNG\r\n\x1a\n' + b'\0' * 64),
    ('photo.jpg', b'\xff\xd8\xff\xe0' + b'\0' * 64),
    ('clip.mp4', b'\0\0\0\x18ftypmp42' + b'\0' * 64),
    ('notes.txt', b'plain words ' + SCRIPT),
    ('drawing.svg', b'<svg xmlns="http://www.w3.org/2000/svg">' + SCRIPT + b'</svg>'),
    ('page.html', b'<!DOCTYPE html><html><body>' + SCRIPT + b'</body></html>'),
    ('page.xhtml', b'<html xmlns="http://www.w3.org/1999/xhtml"><body>' + SCRIPT +
     b'</body></html>'),
    ('feed.xml', b'<?xml version="1.0"?><x:script xmlns:x="http://www.w3.org/1999/xhtml">'
     b'document.title = 1</x:script>'),
    ('paper.pdf', b'%PDF-1.4\n1 0 obj << /OpenAction << /S /JavaScript /JS (app.alert(1)) >> '
     b'>> endobj\n%%EOF\n'),
    ('archive.zip', b'PK\x05\x06' + b'\0' * 18),
    ('svg disguised.png', b'<svg xmlns="http://www.w3.org/2000/svg">' + SCRIPT + b'</svg>'),
    ('no suffix', b'<html><body>' + SCRIPT + b'</body></html>'),
]
EXPECTED = {
    'shot.png': ('image/png', 'inline'),
    'photo.jpg': ('image/jpeg', 'inline'),
    'clip.mp4': ('video/mp4', 'inline'),
    'notes.txt': ('text/plain', 'inline'),
    # Shown as a picture; the sandbox keeps its script from running.
    'drawing.svg': ('image/svg+xml', 'inline'),
    # Shown as its text.
    'page.html': ('text/plain', 'inline'),
    'page.xhtml': ('application/octet-stream', 'attachment'),
    'feed.xml': ('application/octet-stream', 'attachment'),
    'paper.pdf': ('application/pdf', 'attachment'),
    'archive.zip': ('application/zip', 'attachment'),
    # nosniff: a browser takes it for the picture it claims to be, never for a document.
    'svg disguised.png': ('image/png', 'inline'),
    'no suffix': ('application/octet-stream', 'attachment'),
}


class HttpHeaders(Headers, unittest.TestCase):
    https = False


class HttpsHeaders(Headers, unittest.TestCase):
    https = True


class OnePortHeaders(Headers, unittest.TestCase):
    """The port that speaks both schemes hands each to its listener; HSTS only over HTTPS."""
    one_port = True
    https = True


class OnePortPlainHeaders(Headers, unittest.TestCase):
    one_port = True
    https = False


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--certs', required=True)
    args, rest = parser.parse_known_args()
    reference.BINARY, reference.CERTS = args.binary, args.certs
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
