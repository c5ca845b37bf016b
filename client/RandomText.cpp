// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomText.h"

#include <cstdlib>
#include <ctime>

uint RandomText::seedRandom()
{
    const uint seed = uint(std::time(nullptr));
    std::srand(seed);
    return seed;
}

int RandomText::randomInt(int low, int high)
{
    if (high <= low)
        return low;
    const qint64 span = qint64(high) - qint64(low) + 1;
    return int(qint64(low) + qint64(std::rand()) % span);
}

QString RandomText::randomString(int length)
{
    if (length < 1)
        length = randomInt(16, 128);
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        switch (randomInt(0, 2)) {
        case 0:
            text.append(QChar(randomInt('A', 'Z')));
            break;
        case 1:
            text.append(QChar(randomInt('a', 'z')));
            break;
        default:
            text.append(QChar(randomInt('0', '9')));
            break;
        }
    }
    return text;
}
