#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Exchanges with the reference service over real HTTP and HTTPS on loopback, written the way
the desktop client writes them (XML sign-in form, query forms, the multipart upload body with
its doubled separator), and checked against the status words and reply shapes clients read."""

import argparse
import base64
import hashlib
import http.client
import io
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

BINARY = None
CERTS = None
API_KEY = 'test-key'
DEMO = ('demo@example.com', 'demo')
OTHER = ('other@example.com', 'other:pass')
SMALL = ('small@example.com', 'small')  # quota 1000 bytes, 600 bytes per file
LIMITED = ('limited@example.com', 'limited')
# A character beyond 16 bits is two UTF-16 units in the client, so two '?' in its Latin-1 digest.
ASTRAL = ('astral@example.com', 'p\U0001F600w', 'p??w')
ACCOUNTS = ['demo@example.com:demo:10000000:3000000', 'other@example.com:other:pass:10000000:3000000',
            'small@example.com:small:1000:600', 'limited@example.com:limited:1000:1000',
            '%s:%s:1000:1000' % ASTRAL[:2]]


class Service:
    """One nimbo-reference process with its own data folder."""

    def __init__(self, fault_injection=True, login_limit=5, one_port=False, extra_args=()):
        self.tmp = tempfile.TemporaryDirectory(prefix='nimbo-test-')
        self.data = os.path.join(self.tmp.name, 'data')
        self.fault_injection = fault_injection
        self.login_limit = login_limit
        self.one_port = one_port  # requests go to the port that speaks both schemes
        self.extra_args = list(extra_args)
        self.port = 0
        self.http_port = 0
        self.https_port = 0
        self.proc = None

    def start(self):
        args = [BINARY, '--data', self.data, '--port', str(self.port),
                '--http-port', str(self.http_port),
                '--https-port', str(self.https_port),
                '--cert', os.path.join(CERTS, 'server.pem'), '--key', os.path.join(CERTS, 'server.key'),
                '--api-key', API_KEY, '--record', '--control-stdin',
                '--login-limit', str(self.login_limit)]
        for account in ACCOUNTS:
            args += ['--account', account]
        if self.fault_injection:
            args.append('--fault-injection')
        args += self.extra_args
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        while True:
            line = self.proc.stdout.readline().decode().strip()
            if not line:
                raise RuntimeError('service ended before it was ready')
            if line.startswith('http-port '):
                self.http_port = int(line.split()[1])
            elif line.startswith('https-port '):
                self.https_port = int(line.split()[1])
            elif line.startswith('port '):
                self.port = int(line.split()[1])
            elif line == 'ready':
                return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
        self.proc = None

    def close(self):
        self.stop()
        self.tmp.cleanup()

    def command(self, line):
        self.proc.stdin.write((line + '\n').encode())
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().strip()

    def alive(self):
        return self.proc.poll() is None

    # --- talking to it -------------------------------------------------------------------

    def connection(self, https, timeout=20, port=None):
        if port is None and self.one_port:
            port = self.port
        if https:
            context = ssl.create_default_context(cafile=os.path.join(CERTS, 'ca.pem'))
            return http.client.HTTPSConnection('127.0.0.1', port or self.https_port,
                                               timeout=timeout, context=context)
        return http.client.HTTPConnection('127.0.0.1', port or self.http_port, timeout=timeout)

    def request(self, method, target, body=None, headers=None, https=False, port=None):
        conn = self.connection(https, port=port)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            conn.close()

    def sign_in(self, login, password, https=True, api_key=API_KEY):
        digest = hashlib.md5((login + password).encode('latin-1', 'replace')).hexdigest()
        return self.sign_in_digest(login, digest, https=https, api_key=api_key)

    def sign_in_digest(self, login, digest, https=True, api_key=API_KEY):
        body = ('<request>\n <api_key>%s</api_key>\n <action>authorization</action>\n'
                ' <login>%s</login>\n <password>%s</password>\n <method>md5</method>\n'
                '</request>\n' % (api_key, login, digest))
        return self.request('POST', '/api/1.0/xml', body.encode(), https=https)[2]

    def token(self, account=DEMO):
        root = parse(self.sign_in(*account))
        assert status(root) == 'logged', ET.tostring(root)
        return root[1].text

    def rest(self, items, https=False, post=False):
        query = '&'.join(urllib.parse.quote(item, safe='=[]@:') for item in items)
        if post:
            return self.request('POST', '/api/1.0/rest', query.encode(), https=https)[2]
        return self.request('GET', '/api/1.0/rest?' + query, https=https)[2]

    def upload(self, token, folder_id, path, data, https=False, boundary='--4711'):
        body = upload_body(boundary, path, data)
        headers = {'Content-Type': 'multipart/form-data; boundary=' + boundary,
                   'Accept-Encoding': 'gzip,deflate', 'Connection': 'keep-alive'}
        return self.request('POST', '/api/1.0/upload/%s/%s' % (token, folder_id), body, headers,
                            https=https)[2]

    def record(self, name):
        with open(os.path.join(self.data, 'record', name), 'rb') as f:
            return f.read()


def upload_body(boundary, path, data):
    """The body as the client writes it: the separator stands twice after the file."""
    crlf = b'\r\n'
    b = boundary.encode()
    sep = crlf + b'--' + b + crlf
    end = crlf + b'--' + b + b'--' + crlf
    head = (b'--' + b + crlf + b'Content-Disposition: form-data; name="action"' + crlf + crlf +
            b'file_upload' + sep +
            b'Content-Disposition: form-data; name="sfile"; filename="' + path.encode() + b'"' + crlf +
            b'Content-Type: application/octet-stream' + crlf + crlf)
    foot = (sep + sep + b'Content-Disposition: form-data; name="description"' + crlf + crlf +
            sep + b'Content-Disposition: form-data; name="agree"' + crlf + crlf + b'1' + end)
    return head + data + foot


def parse(body):
    return ET.fromstring(body)


def status(root):
    assert root.tag == 'response' and root[0].tag == 'status', ET.tostring(root)
    return root[0].text


def word(body):
    return status(parse(body))


def tree_files(body):
    root = parse(body)
    assert status(root) == 'listing_ok', body
    archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(root.find('tree').text)))
    return {name: archive.read(name).decode() for name in archive.namelist()}


class Exchanges:
    """Every exchange once over the scheme of the subclass."""
    https = False
    service = None

    @classmethod
    def setUpClass(cls):
        cls.service = Service().start()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def rest(self, *items, post=False):
        return self.service.rest(list(items), https=self.https, post=post)

    def test_sign_in_answers_token_and_user(self):
        root = parse(self.service.sign_in(*DEMO, https=self.https))
        self.assertEqual(status(root), 'logged')
        self.assertEqual(root[1].tag, 'auth_token')
        self.assertRegex(root[1].text, r'^[0-9a-f]{40}$')
        user = root[2]
        self.assertEqual(user.find('login').text, DEMO[0])
        self.assertEqual(user.find('email').text, DEMO[0])
        self.assertEqual(user.find('space_amount').text, '10000000')
        self.assertEqual(user.find('max_upload_size').text, '3000000')
        self.assertTrue(user.find('user_id').text.isdigit())
        self.assertTrue(user.find('space_used').text.isdigit())

    def test_sign_in_refusals(self):
        cases = [
            ('wrong password', lambda: self.service.sign_in(DEMO[0], 'nope', self.https),
             'invalid_login'),
            ('unknown login', lambda: self.service.sign_in('nobody@example.com', 'x', self.https),
             'invalid_login'),
            ('wrong api key', lambda: self.service.sign_in(*DEMO, https=self.https, api_key='bad'),
             'application_restricted'),
            ('not xml', lambda: self.service.request('POST', '/api/1.0/xml', b'<request><login>',
                                                     https=self.https)[2], 'e_input_params'),
            ('plain password method',
             lambda: self.service.request('POST', '/api/1.0/xml',
                                          ('<request><api_key>%s</api_key><action>authorization'
                                           '</action><login>%s</login><password>%s</password>'
                                           '<method>plain</method></request>' % (API_KEY, *DEMO)
                                           ).encode(), https=self.https)[2], 'e_input_params'),
            ('digest in uppercase',
             lambda: self.service.sign_in_digest(
                 DEMO[0], hashlib.md5(''.join(DEMO).encode()).hexdigest().upper(), self.https),
             'invalid_login'),
        ]
        for name, call, expected in cases:
            with self.subTest(name):
                self.assertEqual(word(call()), expected)

    def test_password_with_colon_signs_in(self):
        self.assertEqual(word(self.service.sign_in(*OTHER, https=self.https)), 'logged')

    def test_password_beyond_16_bits_signs_in_with_the_clients_digest(self):
        login, _, latin1 = ASTRAL
        digest = hashlib.md5((login + latin1).encode('latin-1')).hexdigest()
        self.assertEqual(word(self.service.sign_in_digest(login, digest, self.https)), 'logged')

    def test_account_info(self):
        token = self.service.token()
        root = parse(self.rest('api_key=' + API_KEY, 'action=get_account_info',
                               'auth_token=' + token, 'user_id=1'))
        self.assertEqual(status(root), 'get_account_info_ok')
        self.assertEqual(root[1].find('space_amount').text, '10000000')
        self.assertEqual(root[1].find('max_upload_size').text, '3000000')
        for name, items, expected in [
            ('no token', ['api_key=' + API_KEY, 'action=get_account_info'], 'not_logged_in'),
            ('unknown token', ['api_key=' + API_KEY, 'action=get_account_info', 'auth_token=00ff'],
             'not_logged_in'),
            ('wrong api key', ['api_key=x', 'action=get_account_info', 'auth_token=' + token],
             'application_restricted'),
            ('no api key', ['action=get_account_info', 'auth_token=' + token],
             'application_restricted'),
            ('unknown action', ['api_key=' + API_KEY, 'action=format_disk'], 'e_input_params'),
        ]:
            with self.subTest(name):
                self.assertEqual(word(self.rest(*items)), expected)

    def test_user_info_avatar_is_served_through_a_redirect(self):
        token = self.service.token()
        root = parse(self.rest('api_key=' + API_KEY, 'action=get_user_info', 'auth_token=' + token,
                               'user_id=1'))
        self.assertEqual(status(root), 's_get_user_info')
        address = urllib.parse.urlsplit(root.find('.//avatar_url').text)
        self.assertEqual(address.scheme, 'https' if self.https else 'http')
        code, headers, _ = self.service.request('GET', address.path + '?' + address.query,
                                                https=self.https)
        self.assertEqual(code, 302)
        target = urllib.parse.urlsplit(dict(headers)['Location'])
        code, headers, picture = self.service.request('GET', target.path, https=self.https)
        self.assertEqual(code, 200)
        self.assertTrue(picture.startswith(b'\x89PNG\r\n\x1a\n'))

    def test_logout_ends_the_session(self):
        token = self.service.token()
        self.assertEqual(word(self.rest('api_key=' + API_KEY, 'action=logout',
                                        'auth_token=' + token)), 'logout_ok')
        self.assertEqual(word(self.rest('api_key=' + API_KEY, 'action=get_account_info',
                                        'auth_token=' + token)), 'not_logged_in')
        self.assertEqual(word(self.rest('api_key=' + API_KEY, 'action=logout',
                                        'auth_token=' + token)), 'not_logged_in')

    def test_upload_share_and_download(self):
        token = self.service.token()
        # Bytes that look like the separator and its line ends must come back unchanged.
        # (the delimiter itself is CRLF "----4711", which no file part may contain).
        data = os.urandom(70000) + b'\r\n--4711\r\n\r\n----471\r\n' + os.urandom(1000) + b'\r\n'
        root = parse(self.service.upload(token, 0, '/home/me/Desktop/Shot 2020.png', data,
                                         https=self.https))
        self.assertEqual(status(root), 'upload_ok')
        file = root.find('files')[0]
        self.assertEqual(file.tag, 'file')
        self.assertTrue(file.get('file_name').startswith('Shot 2020'))
        self.assertTrue(file.get('file_name').endswith('.png'))
        share = parse(self.service.rest(['action=public_share', 'api_key=' + API_KEY,
                                         'auth_token=' + token, 'target=file',
                                         'target_id=' + file.get('id'), 'password=',
                                         'message=', 'emails='], https=self.https))
        self.assertEqual(status(share), 'share_ok')
        name = share.find('public_name').text
        self.assertRegex(name, r'^[A-Za-z0-9]+$')
        code, headers, content = self.service.request('GET', '/shared/' + name, https=self.https)
        self.assertEqual(code, 200)
        self.assertEqual(dict(headers)['Content-Type'], 'image/png')
        self.assertEqual(content, data)
        again = parse(self.service.rest(['action=public_share', 'api_key=' + API_KEY,
                                         'auth_token=' + token, 'target=file',
                                         'target_id=' + file.get('id')], https=self.https))
        self.assertEqual(again.find('public_name').text, name)

    def test_tree_and_folders(self):
        token = self.service.token()
        base = ['api_key=' + API_KEY, 'auth_token=' + token]
        created = parse(self.rest(*base, 'action=create_folder', 'parent_id=0',
                                  'name=Tree ' + str(self.https), 'share=0'))
        self.assertEqual(status(created), 'create_ok')
        parent = created.find('folder').find('folder_id').text
        again = parse(self.rest(*base, 'action=create_folder', 'parent_id=0',
                                'name=Tree ' + str(self.https), 'share=0'))
        self.assertEqual(status(again), 's_folder_exists')
        self.assertEqual(again.find('folder').find('folder_id').text, parent)
        child = parse(self.rest(*base, 'action=create_folder', 'parent_id=' + parent,
                                'name=Inner', 'share=0')).find('folder').find('folder_id').text
        uploaded = parse(self.service.upload(token, child, 'C:\\Users\\me\\notes.txt', b'hello',
                                             https=self.https)).find('files')[0]

        files = tree_files(self.rest(*base, 'action=get_account_tree', 'folder_id=0',
                                     'params[]=simple', post=True))
        self.assertEqual(len(files), 1)
        text = next(iter(files.values()))
        self.assertFalse(text.startswith('<?xml'))
        root = ET.fromstring('<root>' + text + '</root>')[0]
        self.assertEqual((root.tag, root.get('id')), ('folder', '0'))
        outer = [f for f in root.find('folders') if f.get('id') == parent][0]
        inner = outer.find('folders')[0]
        self.assertEqual((inner.get('id'), inner.get('name')), (child, 'Inner'))
        self.assertEqual(inner.find('files')[0].get('file_name'), 'notes.txt')
        self.assertEqual(inner.find('files')[0].get('id'), uploaded.get('id'))

        text = next(iter(tree_files(self.rest(*base, 'action=get_account_tree', 'folder_id=0',
                                              'params[]=simple', 'params[]=nofiles',
                                              'params[]=onelevel', post=True)).values()))
        root = ET.fromstring(text)
        self.assertIsNone(root.find('files'))
        outer = [f for f in root.find('folders') if f.get('id') == parent][0]
        self.assertIsNone(outer.find('folders'))

        self.assertEqual(word(self.rest(*base, 'action=get_account_tree', 'folder_id=999999',
                                        post=True)), 'e_folder_id')
        code, _, page = self.service.request('GET', '/files/0/f/%s/Tree' % parent,
                                             https=self.https)
        self.assertEqual(code, 200)
        self.assertIn(('Tree ' + str(self.https)).encode(), page)

    def test_version_file(self):
        code, _, body = self.service.request('GET', '/apps/web/snapvale/version', https=self.https)
        self.assertEqual(code, 200)
        version, link = body.decode().split('->')
        self.assertEqual(version, '1.0.42')
        self.assertTrue(link.strip().endswith('/apps/web/snapvale/download'))


class HttpExchanges(Exchanges, unittest.TestCase):
    https = False


class HttpsExchanges(Exchanges, unittest.TestCase):
    https = True


class OnePortExchanges(Exchanges, unittest.TestCase):
    """Plain HTTP through the port that also speaks HTTPS."""
    https = False

    @classmethod
    def setUpClass(cls):
        cls.service = Service(one_port=True).start()


class OnePortService:
    """One service for the whole class, reached through the port that speaks both schemes."""
    service = None

    @classmethod
    def setUpClass(cls):
        cls.service = Service(one_port=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()


class SharedPortUploads(OnePortService, unittest.TestCase):
    """Uploads through the port that speaks both schemes, whose service reads the body itself."""

    def stored(self, token, file_id, https=False):
        share = parse(self.service.rest(['action=public_share', 'api_key=' + API_KEY,
                                         'auth_token=' + token, 'target=file',
                                         'target_id=' + file_id], https=https))
        name = share.find('public_name').text
        return self.service.request('GET', '/shared/' + name, https=https)[2]

    def test_upload_in_uneven_pieces_then_a_second_request_on_the_connection(self):
        # Larger than the file sink's buffers together, with lookalikes of the delimiter; sent
        # in pieces from one byte to far beyond a socket read. The next request on the same
        # connection is answered only if the body was taken to its last byte and no further.
        token = self.service.token()
        for https in (False, True):
            with self.subTest(https=https):
                data = bytearray(os.urandom(2900000))
                for at in range(1000, len(data) - 100, 65521):
                    data[at:at + 12] = b'\r\n--4711\r\n--'
                data = bytes(data)
                body = upload_body('--4711', '/tmp/pieces.bin', data)
                conn = self.service.connection(https, timeout=60)
                try:
                    conn.putrequest('POST', '/api/1.0/upload/%s/0' % token)
                    conn.putheader('Content-Type', 'multipart/form-data; boundary=--4711')
                    conn.putheader('Content-Length', str(len(body)))
                    conn.endheaders()
                    sizes = [1, 3, 44, 1500, 65536, 300001, 7]
                    at, i = 0, 0
                    while at < len(body):
                        conn.send(body[at:at + sizes[i % len(sizes)]])
                        at += sizes[i % len(sizes)]
                        i += 1
                    root = parse(conn.getresponse().read())
                    self.assertEqual(status(root), 'upload_ok')
                    file = root.find('files')[0]
                    self.assertEqual(file.get('size'), str(len(data)))
                    conn.request('GET', '/apps/web/snapvale/version')
                    response = conn.getresponse()
                    self.assertEqual(response.status, 200)
                    response.read()
                finally:
                    conn.close()
                self.assertEqual(self.stored(token, file.get('id'), https), data)

    def test_chunked_upload(self):
        token = self.service.token()
        data = os.urandom(200000) + b'\r\n--4711' + os.urandom(100)
        body = upload_body('--4711', '/tmp/chunked.bin', data)
        conn = self.service.connection(False)
        try:
            conn.request('POST', '/api/1.0/upload/%s/0' % token,
                         (body[at:at + 30000] for at in range(0, len(body), 30000)),
                         {'Content-Type': 'multipart/form-data; boundary=--4711'},
                         encode_chunked=True)
            root = parse(conn.getresponse().read())
        finally:
            conn.close()
        self.assertEqual(status(root), 'upload_ok')
        self.assertEqual(self.stored(token, root.find('files')[0].get('id')), data)

    def test_paced_port_takes_an_upload_no_faster_than_its_rate(self):
        # 8000 kbit/s is 1,000,000 bytes a second, after a burst of 5,000 bytes. A loaded
        # machine can only make the upload slower.
        service = Service(one_port=True, extra_args=['--upload-rate', '8000']).start()
        try:
            token = service.token()
            data = os.urandom(400000)
            started = time.monotonic()
            root = parse(service.upload(token, '0', '/tmp/paced.bin', data))
            elapsed = time.monotonic() - started
            self.assertEqual(status(root), 'upload_ok')
            self.assertGreaterEqual(elapsed, 0.35)
            self.assertEqual(root.find('files')[0].get('size'), str(len(data)))
        finally:
            service.close()


class Refusals(unittest.TestCase):
    """The error words of uploads and folders, each from its own cause."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service(login_limit=3).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def test_upload_refusals(self):
        token = self.service.token()
        small = self.service.token(SMALL)
        other_folder = parse(self.service.rest(['api_key=' + API_KEY, 'action=create_folder',
                                                'auth_token=' + self.service.token(OTHER),
                                                'parent_id=0', 'name=Theirs'])
                             ).find('folder').find('folder_id').text
        cases = [
            ('unknown token', ('0' * 40, '0', '/tmp/a.png', b'x'), 'wrong auth token'),
            ('folder that does not exist', (token, '424242', '/tmp/a.png', b'x'),
             'upload_wrong_folder_id'),
            ('folder of another account', (token, other_folder, '/tmp/a.png', b'x'),
             'upload_wrong_folder_id'),
            ('folder id not a number', (token, '1x', '/tmp/a.png', b'x'), 'upload_wrong_folder_id'),
            ('path ending in a separator', (token, '0', '/tmp/dir/', b'x'),
             'upload_invalid_file_name'),
            ('name with a control character', (token, '0', '/tmp/a\x01b.png', b'x'),
             'upload_invalid_file_name'),
            ('file over the per-file limit', (small, '0', '/tmp/big.bin', b'x' * 601),
             'filesize_limit_exceeded'),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(word(self.service.upload(*args)), expected)
        # 600 bytes fit the limit, twice they do not fit the quota of 1000.
        self.assertEqual(word(self.service.upload(small, '0', '/tmp/one.bin', b'y' * 600)),
                         'upload_ok')
        self.assertEqual(word(self.service.upload(small, '0', '/tmp/two.bin', b'y' * 600)),
                         'not_enough_free_space')

    def test_upload_names_stay_inside_the_account(self):
        token = self.service.token()
        for path in ['../../../../etc/passwd', '..\\..\\boot.ini', '/tmp/same.txt',
                     '/other/same.txt']:
            root = parse(self.service.upload(token, '0', path, b'data'))
            self.assertEqual(status(root), 'upload_ok', path)
        names = [n for n in os.listdir(os.path.join(self.service.data, 'files'))]
        self.assertTrue(all(n.isdigit() for n in names), names)
        tree = next(iter(tree_files(self.service.rest(
            ['api_key=' + API_KEY, 'action=get_account_tree', 'auth_token=' + token,
             'folder_id=0', 'params[]=simple'], post=True)).values()))
        self.assertIn('file_name="passwd"', tree)
        self.assertIn('file_name="boot.ini"', tree)
        self.assertIn('file_name="same.txt"', tree)
        self.assertIn('file_name="same (2).txt"', tree)

    def test_upload_names_are_unescaped_after_the_path_is_split(self):
        token = self.service.token()
        cases = [
            ('/home/me/q%22uote.txt', 'q"uote.txt'),
            ('/home/me/100%25 sure.txt', '100% sure.txt'),
            ('/home/me/a%2522b.txt', 'a%22b.txt'),
            ('/home/me/back%5Cslash.txt', 'back\\slash.txt'),
            ('/home/me/Снимок.png', 'Снимок.png'),
            ('/home/me/100%.txt', '100%.txt'),
            ('C:\\Users\\me\\win.txt', 'win.txt'),
        ]
        for path, stored in cases:
            with self.subTest(path):
                root = parse(self.service.upload(token, '0', path, b'data'))
                self.assertEqual(status(root), 'upload_ok', path)
                self.assertEqual(root.find('files/file').get('file_name'), stored)
        for path in ['/home/me/line%0D%0Abreak.txt', '/home/me/a%2Fb.txt', '/home/me/%2E%2E']:
            with self.subTest(path):
                self.assertEqual(word(self.service.upload(token, '0', path, b'data')),
                                 'upload_invalid_file_name')

    def test_malformed_upload_bodies(self):
        token = self.service.token()
        good = upload_body('--9', '/tmp/x.txt', b'abc')
        cases = [
            ('no boundary in the content type', good, 'multipart/form-data'),
            ('cut before the end marker', good[:-12], 'multipart/form-data; boundary=--9'),
            ('another action', good.replace(b'file_upload', b'file_delete'),
             'multipart/form-data; boundary=--9'),
            ('no file part', good.replace(b'name="sfile"', b'name="other"'),
             'multipart/form-data; boundary=--9'),
            ('garbage', os.urandom(5000), 'multipart/form-data; boundary=--9'),
        ]
        for name, body, content_type in cases:
            with self.subTest(name):
                _, _, reply = self.service.request('POST', '/api/1.0/upload/%s/0' % token, body,
                                                   {'Content-Type': content_type})
                self.assertEqual(word(reply), 'e_input_params')

    def test_folder_refusals(self):
        base = ['api_key=' + API_KEY, 'action=create_folder', 'auth_token=' + self.service.token()]
        for name, items, expected in [
            ('no parent', ['parent_id=777777', 'name=a'], 'no_parent'),
            ('parent not a number', ['parent_id=abc', 'name=a'], 'no_parent'),
            ('empty name', ['parent_id=0', 'name='], 'e_no_folder_name'),
            ('slash in the name', ['parent_id=0', 'name=a/b'], 'invalid_folder_name'),
            ('dot dot', ['parent_id=0', 'name=..'], 'invalid_folder_name'),
            ('name too long', ['parent_id=0', 'name=' + 'n' * 300], 'folder_name_too_bid'),
        ]:
            with self.subTest(name):
                self.assertEqual(word(self.service.rest(base + items)), expected)
        self.assertEqual(word(self.service.rest(['api_key=' + API_KEY, 'action=create_folder',
                                                 'parent_id=0', 'name=a'])), 'not_logged_in')

    def test_share_refusals(self):
        token = self.service.token()
        theirs = parse(self.service.upload(self.service.token(OTHER), '0', '/t/secret.txt', b's'))
        base = ['action=public_share', 'api_key=' + API_KEY, 'auth_token=' + token]
        self.assertEqual(word(self.service.rest(base + ['target=file', 'target_id=' +
                                                        theirs.find('files')[0].get('id')])),
                         'access_denied')
        self.assertEqual(word(self.service.rest(base + ['target=folder', 'target_id=1'])),
                         'e_input_params')
        code, _, _ = self.service.request('GET', '/shared/doesNotExist1')
        self.assertEqual(code, 404)
        code, _, _ = self.service.request('GET', '/shared/..%2F..%2Fnimbo.sqlite')
        self.assertEqual(code, 404)

    def test_too_many_failed_sign_ins(self):
        for _ in range(3):
            self.assertEqual(word(self.service.sign_in(LIMITED[0], 'wrong')), 'invalid_login')
        self.assertEqual(word(self.service.sign_in(*LIMITED)), 'login_limit')
        self.assertEqual(word(self.service.sign_in(*DEMO)), 'logged')


class Faults(OnePortService, unittest.TestCase):
    """Faults armed over standard input hit the next request of their action once. Requests go
    through the port that speaks both schemes, as clients' do."""

    def arm(self, line):
        self.assertEqual(self.service.command(line), 'ok')

    def info(self, token):
        return self.service.rest(['api_key=' + API_KEY, 'action=get_account_info',
                                  'auth_token=' + token])

    def test_reply_faults(self):
        token = self.service.token()
        cases = [
            ('status word with spaces', 'kind=status word=wrong%20auth%20token',
             lambda body: self.assertEqual(word(body), 'wrong auth token')),
            ('bare word', 'kind=bare word=not_logged_in',
             lambda body: self.assertEqual(body, b'not_logged_in')),
            ('malformed', 'kind=malformed',
             lambda body: self.assertRaises(ET.ParseError, ET.fromstring, body)),
            ('nul byte', 'kind=nul',
             lambda body: (self.assertIn(b'\0', body),
                           self.assertEqual(word(body.split(b'\0')[0]), 'get_account_info_ok'))),
            ('empty body', 'kind=empty', lambda body: self.assertEqual(body, b'')),
            ('delay', 'kind=delay ms=200',
             lambda body: self.assertEqual(word(body), 'get_account_info_ok')),
            ('whole body given', 'kind=body word=%3Cresponse%3E%0Ax',
             lambda body: self.assertEqual(body, b'<response>\nx')),
        ]
        for name, fault, check in cases:
            with self.subTest(name):
                self.arm('fault action=get_account_info ' + fault)
                check(self.info(token))
                self.assertEqual(word(self.info(token)), 'get_account_info_ok')

    def test_endless_answer_goes_on_until_the_client_leaves(self):
        token = self.service.token()
        for fault in ['kind=endless', 'kind=endless ms=20 bytes=10']:
            with self.subTest(fault):
                self.arm('fault action=get_account_info ' + fault)
                conn = self.service.connection(False)
                try:
                    conn.request('GET', '/api/1.0/rest?api_key=%s&action=get_account_info'
                                 '&auth_token=%s' % (API_KEY, token))
                    response = conn.getresponse()
                    self.assertEqual(response.status, 200)
                    self.assertIsNone(response.getheader('Content-Length'))
                    got = response.read(200)
                    self.assertTrue(got.startswith(b'<?xml'), got)
                    self.assertIn(b'<response><status>aaa', got)
                finally:
                    conn.close()
                self.assertEqual(word(self.info(token)), 'get_account_info_ok')

    def test_http_error_and_close(self):
        self.arm('fault action=version kind=http_error code=503')
        self.assertEqual(self.service.request('GET', '/apps/web/snapvale/version')[0], 503)
        self.arm('fault action=any kind=close')
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.service.request('GET', '/apps/web/snapvale/version')
        self.assertEqual(self.service.request('GET', '/apps/web/snapvale/version')[0], 200)

    def used(self, token):
        return int(parse(self.info(token))[1].find('space_used').text)

    def test_close_in_the_middle_of_an_upload_keeps_nothing(self):
        token = self.service.token()
        before = self.used(token)
        self.arm('fault action=upload kind=close_mid_upload bytes=100000')
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.service.upload(token, '0', '/tmp/cut.bin', os.urandom(3000000 - 1000))
        self.assertEqual(self.used(token), before)
        self.assertTrue(self.service.alive())

    def test_close_in_the_middle_reaches_a_client_still_sending_through_the_shared_port(self):
        # The listener stops reading when it cuts; the port in front of it must not keep the
        # client's side open while it waits to pass on bytes nobody will read.
        token = self.service.token()
        self.arm('fault action=upload kind=close_mid_upload bytes=1000000')
        body = upload_body('--4711', '/tmp/cut.bin', bytes(64 << 20))
        conn = self.service.connection(False, timeout=30, port=self.service.port)
        try:
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                conn.request('POST', '/api/1.0/upload/%s/0' % token, body,
                             {'Content-Type': 'multipart/form-data; boundary=--4711'})
                conn.getresponse()
        finally:
            conn.close()
        self.assertTrue(self.service.alive())

    def test_early_refusal_reaches_a_client_still_sending_through_the_shared_port(self):
        # The listener refuses a large body from its head and closes; the answer must still
        # reach a client that is busy sending the body.
        conn = self.service.connection(False, timeout=30, port=self.service.port)
        try:
            try:
                conn.request('POST', '/api/1.0/xml', bytes(64 << 20))
            except ConnectionError:
                pass  # the body could not all be sent; the answer may still be there to read
            self.assertEqual(conn.getresponse().status, 413)
        finally:
            conn.close()

    def test_close_after_the_whole_upload_keeps_the_file(self):
        token = self.service.token()
        before = self.used(token)
        self.arm('fault action=upload kind=close_after_upload')
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.service.upload(token, '0', '/tmp/kept.bin', b'k' * 5000, https=True)
        self.assertEqual(self.used(token), before + 5000)

    def test_upload_refused_by_a_fault_stores_nothing(self):
        token = self.service.token()
        before = self.used(token)
        self.arm('fault action=upload kind=status word=not_enough_free_space')
        self.assertEqual(word(self.service.upload(token, '0', '/tmp/n.bin', b'n' * 10)),
                         'not_enough_free_space')
        self.assertEqual(self.used(token), before)

    def test_records_the_raw_upload(self):
        token = self.service.token()
        data = os.urandom(4096)
        self.service.upload(token, '0', '/tmp/rec.bin', data, boundary='--31337')
        self.assertEqual(self.service.record('last-upload-body.bin'),
                         upload_body('--31337', '/tmp/rec.bin', data))
        head = self.service.record('last-upload-head.txt').decode().split('\n')
        self.assertEqual(head[0], 'POST /api/1.0/upload/%s/0' % token)
        self.assertIn('Content-Type: multipart/form-data; boundary=--31337', head)
        self.assertIn('Accept-Encoding: gzip,deflate', head)

    def test_tree_split_into_several_files(self):
        token = self.service.token()
        base = ['api_key=' + API_KEY, 'auth_token=' + token]
        for name in ('One', 'Two'):
            self.service.rest(base + ['action=create_folder', 'parent_id=0', 'name=' + name])
        self.arm('tree split=1')
        files = tree_files(self.service.rest(base + ['action=get_account_tree', 'folder_id=0',
                                                     'params[]=simple'], post=True))
        self.arm('tree split=0')
        self.assertGreaterEqual(len(files), 3)

    def test_avatar_redirect_count_and_version_text(self):
        token = self.service.token()
        self.arm('avatar redirects=0')
        root = parse(self.service.rest(['api_key=' + API_KEY, 'action=get_user_info',
                                        'auth_token=' + token]))
        self.assertTrue(root.find('.//avatar_url').text.endswith('.png'))
        self.arm('avatar redirects=1')
        self.arm('version text=9.9.9-%3Ehttp%3A%2F%2Fexample.invalid%2F%0A')
        self.assertEqual(self.service.request('GET', '/apps/web/snapvale/version')[2],
                         b'9.9.9->http://example.invalid/\n')
        self.arm('version text=')

    def test_fault_commands_need_the_flag(self):
        plain = Service(fault_injection=False).start()
        try:
            self.assertTrue(plain.command('fault action=any kind=empty').startswith('error'))
            self.assertEqual(plain.command('ping'), 'ok')
        finally:
            plain.close()

    def test_unknown_fault_kind_is_refused(self):
        self.assertTrue(self.service.command('fault action=any kind=explode').startswith('error'))


class Lifecycle(unittest.TestCase):

    def test_one_port_speaks_both_schemes_and_keeps_the_header_order(self):
        service = Service().start()
        try:
            for https in (False, True):
                code, _, body = service.request('GET', '/apps/web/snapvale/version', https=https,
                                                port=service.port)
                self.assertEqual(code, 200)
                self.assertIn(('https' if https else 'http') + '://127.0.0.1:%d/' % service.port,
                              body.decode())
            token = service.token()
            conn = service.connection(False, port=service.port)
            body = upload_body('--77', '/tmp/o.txt', b'order')
            conn.putrequest('POST', '/api/1.0/upload/%s/0' % token, skip_host=True,
                            skip_accept_encoding=True)
            for name, value in [('Host', '127.0.0.1:%d' % service.port), ('User-Agent', 'Test'),
                                ('Accept-Encoding', 'gzip,deflate'), ('Keep-Alive', '300'),
                                ('Content-Type', 'multipart/form-data; boundary=--77'),
                                ('Content-Length', str(len(body)))]:
                conn.putheader(name, value)
            conn.endheaders(body)
            self.assertEqual(word(conn.getresponse().read()), 'upload_ok')
            conn.close()
            raw = service.record('last-upload-raw.txt').decode().split('\n')
            self.assertEqual(raw[0], 'POST /api/1.0/upload/%s/0' % token)
            self.assertEqual([line.split(':')[0] for line in raw[1:] if line],
                             ['Host', 'User-Agent', 'Accept-Encoding', 'Keep-Alive',
                              'Content-Type', 'Content-Length'])
        finally:
            service.close()

    def test_state_survives_a_restart(self):
        service = Service().start()
        try:
            token = service.token()
            data = os.urandom(2048)
            file_id = parse(service.upload(token, '0', '/tmp/keep.bin', data)).find('files')[0].get('id')
            name = parse(service.rest(['action=public_share', 'api_key=' + API_KEY,
                                       'auth_token=' + token, 'target=file',
                                       'target_id=' + file_id])).find('public_name').text
            service.stop()
            service.start()
            self.assertEqual(word(service.rest(['api_key=' + API_KEY, 'action=get_account_info',
                                                'auth_token=' + token])), 'get_account_info_ok')
            self.assertEqual(service.request('GET', '/shared/' + name, https=True)[2], data)
        finally:
            service.close()

    def test_malformed_requests_get_answers_and_no_crash(self):
        service = Service().start()
        try:
            raw = [b'\x00\x01\x02garbage\r\n\r\n', b'GET / HTTP/1.1\r\n' + b'X: ' + b'a' * 100000 +
                   b'\r\n\r\n', b'POST /api/1.0/xml HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n',
                   b'GET /shared/%00 HTTP/1.1\r\nHost: x\r\n\r\n',
                   b'POST /api/1.0/upload/a/0 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n'
                   b'Content-Type: multipart/form-data; boundary=x\r\n\r\nzz\r\n']
            for request in raw:
                with socket.create_connection(('127.0.0.1', service.http_port), timeout=10) as s:
                    try:
                        s.sendall(request)
                        s.shutdown(socket.SHUT_WR)
                        while s.recv(65536):
                            pass
                    except (ConnectionError, socket.timeout):
                        pass
            big = b'api_key=' + API_KEY.encode() + b'&action=get_account_tree&x=' + b'a' * 2000000
            try:
                self.assertEqual(service.request('POST', '/api/1.0/rest', big)[0], 413)
            except ConnectionError:
                pass
            # A body announced far beyond memory is refused from its head alone.
            with socket.create_connection(('127.0.0.1', service.http_port), timeout=10) as s:
                s.sendall(b'POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000'
                          b'\r\n\r\nabc')
                self.assertTrue(s.recv(65536).startswith(b'HTTP/1.1 413'))
            self.assertEqual(word(service.rest(['action=get_account_info'])), 'application_restricted')
            self.assertTrue(service.alive())
        finally:
            service.close()


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--certs', required=True)
    args, rest = parser.parse_known_args()
    BINARY, CERTS = args.binary, args.certs
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
