// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Random filler texts for the credential record, drawn from the C library's generator. They
// hide the position and length of the record's fields; they are not key material.
class RandomText
{
public:
    // Seeds the C library generator with the current time in seconds since 1970 and returns
    // that seed.
    static uint seedRandom();

    // A value from low to high inclusive; low when the range is empty.
    static int randomInt(int low, int high);

    // length characters from A-Z, a-z and 0-9; a length below 1 picks one from 16 to 128.
    static QString randomString(int length);
};
