// SPDX-License-Identifier: GPL-3.0-or-later
#include "SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// Provides the certificate and key files for HTTPS, reusing an existing pair and otherwise making
// a P-256 key with a certificate signed by that same key. ensure builds everything in memory first
// and touches the two files only after signing succeeded. If writing fails, both are removed, so
// that the next call starts afresh.
bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

} // namespace

bool SelfSignedCertificate::ensure(const std::string &dir, std::string &certPath,
                                   std::string &keyPath, std::string &error)
{
    // Both paths are set before any check, so the caller has them even when the pair already
    // exists.
    certPath = dir + "/cert.pem";
    keyPath = dir + "/key.pem";
    // A lone file is not reused: the key and certificate must match, so both are made again.
    if (exists(certPath) && exists(keyPath))
        return true;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir;
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert) {
        error = "cannot make a key";
        return false;
    }
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(time(nullptr)));
    // Starting an hour back lets a client whose clock is slightly behind accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Copies the subject, since a self-signed certificate names itself as issuer. Signing comes
    // last because the signature covers all the fields set before it.
    X509_set_issuer_name(cert.get(), name);
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot sign the certificate";
        return false;
    }
    // open is used instead of fopen to create the key file with access for its owner only.
    const int keyFd = open(keyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::FILE *keyFile = keyFd >= 0 ? fdopen(keyFd, "w") : nullptr;
    std::FILE *certFile = std::fopen(certPath.c_str(), "w");
    bool written =
        keyFile && certFile &&
        PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
        PEM_write_X509(certFile, cert.get()) == 1;
    if (keyFile)
        written = std::fclose(keyFile) == 0 && written;
    else if (keyFd >= 0)
        close(keyFd);
    if (certFile)
        written = std::fclose(certFile) == 0 && written;
    if (!written) {
        std::remove(certPath.c_str());
        std::remove(keyPath.c_str());
        error = "cannot write " + certPath;
        return false;
    }
    return true;
}
