// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Blowfish block cipher (16 rounds, the published key schedule) in electronic code book mode.
//
// Each 8-byte block is read as two little-endian 32-bit halves, left half first, and written
// back the same way. This is what the credentials file holds; the published big-endian test
// vectors match once each 4-byte half is byte-swapped before and after.
//
// The tables hold key material, so the object starts from the initial tables, returns to them
// at every key setup and again when destroyed. It is meant to live on the stack for one
// operation and cannot be copied.
class Blowfish
{
public:
    Blowfish();
    ~Blowfish();

    Blowfish(const Blowfish &) = delete;
    Blowfish &operator=(const Blowfish &) = delete;

    // Key from a NUL-terminated byte string. An empty key leaves the initial tables in place.
    void setKey(const char *key);
    // Key of raw bytes, which may contain NUL bytes. Only the first 72 bytes take part.
    void setKey(const char *key, int length);

    // Transform data in place, block by block. A length that is not a multiple of 8 leaves the
    // data unchanged, writes a debug line and returns false; length 0 does nothing.
    bool encrypt(char *data, int length);
    bool decrypt(char *data, int length);

private:
    void reset();
    quint32 f(quint32 x) const;
    void encryptBlock(quint32 &left, quint32 &right) const;
    void decryptBlock(quint32 &left, quint32 &right) const;
    bool checkLength(const char *data, int length) const;

    quint32 P[18];
    quint32 S[4][256];
};
