// SPDX-License-Identifier: GPL-3.0-or-later
// The service's reply bodies: any bytes must give a status, never a crash or a hang.
#include "ReplyReader.h"

#include <QDomNode>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const auto table = ReplyReader::statusTable();
    const ReplyReader::Reading reading =
        ReplyReader::read(QByteArray(reinterpret_cast<const char *>(data), int(size)), table);
    // What the client reads from a reply after its status.
    for (QDomElement child = reading.root.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        ReplyReader::number(child);
    return 0;
}
