// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"

#include <QByteArray>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <QStringList>

// Reading the body of a service reply into a status, apart from the network.
namespace ReplyReader {

struct Reading
{
    NimNet::RESPONSE_STATUS status = NimNet::XML_ERROR;
    QDomElement root; // the document element, null when the body did not parse
    // Diagnostics in the order they arose, formatted as the debug channel formats its items
    // (texts quoted); the reply text in them has its secrets masked.
    QStringList log;
};

// The body is read up to its first NUL byte, as UTF-8. A body that is a bare status word gives
// that word's status; otherwise it must be <response> whose first child is <status>, whose text is
// looked up in `table` (UNKNOWN_STATUS when missing). Anything else is XML_ERROR.
Reading read(const QByteArray &body, const QHash<QString, NimNet::RESPONSE_STATUS> &table);

// The status table: every status word of the service with its value, exact and case-sensitive.
QHash<QString, NimNet::RESPONSE_STATUS> statusTable();

// Number read from an element's text; a null element or unreadable text gives 0.
double number(const QDomElement &element);

} // namespace ReplyReader
