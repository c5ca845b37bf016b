// SPDX-License-Identifier: GPL-3.0-or-later
// The public share link of an uploaded file.
#include "NimNet.h"

#include <QDebug>

void NimNet::shareFile(const QString &id, const QString &fileName)
{
    Q_UNUSED(id)
    Q_UNUSED(fileName)
}

void NimNet::shareFileFinished() {}

void NimNet::onShareError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
}
