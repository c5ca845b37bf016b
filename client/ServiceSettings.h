// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// Where the cloud service is, read from the "service" group of the settings store.
//
// Nothing here is hard-coded to a third party: the defaults point at the project's reference
// service on the loopback address (`nimbo-reference --port 8443`, which speaks HTTP and HTTPS on
// that one port), so a fresh installation works end to end against it. A real deployment sets
// the group once:
//
//   service/mainHost        host of the REST interface ("/api/1.0/rest", "/api/1.0/xml"), the
//                           share pages ("/shared/") and the folder pages ("/files/")
//                                                              default "127.0.0.1:8443"
//   service/uploadHost      host of "/api/1.0/upload/"          default "127.0.0.1:8443"
//   service/domain          bare domain named in the upload's Referer header
//                                                              default "127.0.0.1"
//   service/apiKey          the application's API key           default "snapvale-reference-key"
//   service/updateHost      host of the version file of the update check, always fetched over
//                           http://                              default "127.0.0.1:8443"
//   service/signUpLink      "Register for a free 5GB account" target
//                                                default "http://127.0.0.1:8443/signup"
//   service/homeLink        "learn more" target   default "http://127.0.0.1:8443/"
//   service/caCertificates  list of PEM files with extra certificate authorities to trust for
//                           a self-hosted service, besides the system's (default none)
//   service/legacyScrambleKey  the byte older versions XOR-ed the stored session token and user
//                           id with ("auth/" keys); read by CredentialCipher   default 0x5A
//
// A host is a name or address with an optional ":port" (IPv6 addresses in brackets); the
// scheme of each request comes from the request itself, so one host serves both schemes.
namespace ServiceSettings {

QString mainHost();
QString uploadHost();
QString domain();
QString apiKey();
QString updateHost();
QString signUpLink();
QString homeLink();
QStringList caCertificateFiles();

// The certificates of caCertificateFiles(); files that cannot be read are logged and skipped.
QList<QSslCertificate> extraCaCertificates();

} // namespace ServiceSettings
