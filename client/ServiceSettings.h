// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// Where the cloud service is, read from the "service" group of the settings store.
//
// Nothing here is hard-coded to a third party: the defaults point at the project's reference
// service on the loopback address (`nimbo-reference` with its default ports), so a fresh
// installation works end to end against it. A real deployment sets the group once:
//
//   service/mainHost        host of the REST interface ("/api/1.0/rest", "/api/1.0/xml"), the
//                           share pages ("/shared/") and the folder pages ("/files/")
//                                                              default "127.0.0.1"
//   service/uploadHost      host of "/api/1.0/upload/"          default "127.0.0.1"
//   service/domain          bare domain named in the upload's Referer header
//                                                              default "127.0.0.1"
//   service/httpsPort       port used with https:// for a host that names no port of its own;
//                           0 means the scheme's standard port (443)   default 47443
//   service/httpPort        the same for http:// (0 means 80)          default 47080
//   service/apiKey          the application's API key           default the reference
//                                                              service's key
//   service/updateHost      host (with port) of the version file of the update check, which is
//                           always fetched over http://         default "127.0.0.1:47080"
//   service/signUpLink      "Register for a free 5GB account" target
//                                                default "http://127.0.0.1:47080/signup"
//   service/homeLink        "learn more" target   default "http://127.0.0.1:47080/"
//   service/caCertificates  list of PEM files with extra certificate authorities to trust for
//                           a self-hosted service, besides the system's (default none)
//   service/legacyScrambleKey  the byte older versions XOR-ed the stored session token and user
//                           id with ("auth/" keys); read by CredentialCipher   default 0x5A
//
// A host text is a name or address, optionally with ":port" (IPv6 addresses in brackets); a
// host that carries its own port keeps it for both schemes.
namespace ServiceSettings {

QString mainHost(bool https);
QString uploadHost(bool https);
QString domain();
QString apiKey();
QString updateHost();
QString signUpLink();
QString homeLink();
QStringList caCertificateFiles();

// The certificates of caCertificateFiles(); files that cannot be read are logged and skipped.
QList<QSslCertificate> extraCaCertificates();

// `host` with the port of the scheme appended, unless it names one already or the port is 0.
QString withPort(const QString &host, int port);

} // namespace ServiceSettings
