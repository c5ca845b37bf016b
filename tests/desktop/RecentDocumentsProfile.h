// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The text of a LibreOffice profile's registrymodifications.xcu whose recent-documents list
// holds `urls`, most recent first, each with a title, among other settings as the suite writes
// them.
inline QByteArray recentDocumentsProfile(const QStringList &urls, const QStringList &titles = {})
{
    // Both lists below hang off this one node, ItemList with the details of each document and
    // OrderList with their sequence.
    const QByteArray history = "/org.openoffice.Office.Histories/Histories/"
                               "org.openoffice.Office.Histories:HistoryInfo['PickList']/";
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                     "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                     "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                     "oor:name=\"FirstRun\" oor:op=\"fuse\"><value>false</value></prop></item>\n";
    for (int i = 0; i < urls.size(); ++i) {
        const QByteArray url = urls.at(i).toHtmlEscaped().toUtf8();
        // value() gives an empty string past the end, so fewer titles than URLs, or none, is fine.
        const QByteArray title = titles.value(i).toHtmlEscaped().toUtf8();
        xml += "<item oor:path=\"" + history + "ItemList\"><node oor:name=\"" + url +
               "\" oor:op=\"replace\"><prop oor:name=\"Title\" oor:op=\"fuse\"><value>" + title +
               "</value></prop><prop oor:name=\"Filter\" oor:op=\"fuse\"><value>writer8</value>"
               "</prop></node></item>\n";
        // The position is the node's name, 0 being the most recent. The value refers to the
        // ItemList node by its name, so both must use the same escaped URL.
        xml += "<item oor:path=\"" + history + "OrderList\"><node oor:name=\"" +
               QByteArray::number(i) +
               "\" oor:op=\"replace\"><prop oor:name=\"HistoryItemRef\" oor:op=\"fuse\"><value>" +
               url + "</value></prop></node></item>\n";
    }
    xml += "</oor:items>\n";
    return xml;
}
