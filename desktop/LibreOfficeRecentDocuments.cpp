// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibreOfficeRecentDocuments.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Streams a LibreOffice registry file once, gathers the pick list's titles and order in a History,
// and merges them into entries, from which paths() picks the local files that match a document
// name. read() hands each item element to readItem(), which learns from splitPath() whether the
// element stands for a whole list or for one node; readNode() then stores that node's props. The
// helpers share one reader and leave it at the end of the element they were given, or the calling
// loops would lose their level. Only stopping at a limit breaks that rule, and then the callers
// stop too.
const QString registryNamespace = QStringLiteral("http://openoffice.org/2001/registry");
const QString historyPrefix =
    QStringLiteral("/org.openoffice.Office.Histories/Histories/"
                   "org.openoffice.Office.Histories:HistoryInfo['PickList']/");
const QString itemList = QStringLiteral("ItemList");
const QString orderList = QStringLiteral("OrderList");

// Items and order come from separate lists of the file and are joined by URL, so either may be
// read first. The QMap sorts by number: position 2 comes before 10 whatever the file's order.
struct History
{
    QHash<QString, QString> titles; // url -> title
    QStringList items;              // urls in file order
    QMap<int, QString> order;       // position -> url

    bool isFull() const
    {
        return items.size() >= LibreOfficeRecentDocuments::maxEntries ||
               order.size() >= LibreOfficeRecentDocuments::maxEntries;
    }

    void addItem(const QString &url)
    {
        // A URL met again keeps its first place in items and the title already read for it.
        if (!titles.contains(url)) {
            titles.insert(url, QString());
            items.append(url);
        }
    }
};

// Where an item element points into the history: the list ("ItemList" or "OrderList") and, when
// the path goes down to one node ("...ItemList/org...:HistoryItem['file:///a.odt']"), its name.
bool splitPath(const QString &path, QString &list, QString &node)
{
    if (!path.startsWith(historyPrefix)) {
        return false;
    }
    const QString rest = path.mid(historyPrefix.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    list = slash < 0 ? rest : rest.left(slash);
    if (list != itemList && list != orderList) {
        return false;
    }
    node.clear();
    if (slash < 0) {
        return true;
    }
    const int open = rest.indexOf(QStringLiteral("['"), slash);
    if (open < 0 || !rest.endsWith(QStringLiteral("']"))) {
        return false;
    }
    // Cuts the name out from between the brackets. For "ItemList/x['abc']" the size is 17 and open
    // is 10, so 17 - 10 - 4 = 3 characters are taken from index 12: "abc".
    node = rest.mid(open + 2, rest.size() - open - 4);
    return !node.isEmpty();
}

bool pastLimit(const QXmlStreamReader &xml)
{
    return xml.characterOffset() > LibreOfficeRecentDocuments::maxBytes;
}

// The text of the <value> inside the current <prop>; leaves the reader at the prop's end.
QString propValue(QXmlStreamReader &xml)
{
    QString value;
    while (xml.readNextStartElement()) {
        // The first non-empty value wins; later ones are skipped.
        if (xml.name() == QLatin1String("value") && value.isEmpty()) {
            value = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            xml.skipCurrentElement();
        }
        if (pastLimit(xml)) {
            break;
        }
    }
    return value;
}

// Reads the props of one history node (the reader is inside the element that holds them).
void readNode(QXmlStreamReader &xml, const QString &list, const QString &name, History &history)
{
    bool isOrder = false;
    // An order node is named by its position, such as "0". toInt() also gives 0 for text that is
    // no number, so without the isOrder flag a stray name would overwrite the first place.
    const int position = name.toInt(&isOrder);
    if (list == itemList) {
        // Added before the props are read, so an item without a title is still listed, with an
        // empty one.
        history.addItem(name);
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("prop")) {
            xml.skipCurrentElement();
            continue;
        }
        const QStringRef prop = xml.attributes().value(registryNamespace, QStringLiteral("name"));
        if (list == itemList && prop == QLatin1String("Title")) {
            history.titles[name] = propValue(xml);
        } else if (list == orderList && isOrder && position >= 0 &&
                   prop == QLatin1String("HistoryItemRef")) {
            const QString url = propValue(xml);
            if (!url.isEmpty()) {
                // If a position occurs twice, the later node replaces the earlier.
                history.order.insert(position, url);
            }
        } else {
            xml.skipCurrentElement();
        }
        if (pastLimit(xml)) {
            return;
        }
    }
}

void readItem(QXmlStreamReader &xml, History &history)
{
    QString list;
    QString node;
    const QString path =
        xml.attributes().value(registryNamespace, QStringLiteral("path")).toString();
    if (!splitPath(path, list, node)) {
        xml.skipCurrentElement();
        return;
    }
    // The path already led to one node, so the children of this element are its props; otherwise
    // they are the list's nodes.
    if (!node.isEmpty()) {
        readNode(xml, list, node, history);
        return;
    }
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString name = attributes.value(registryNamespace, QStringLiteral("name")).toString();
        if (xml.name() != QLatin1String("node") || name.isEmpty() ||
            attributes.value(registryNamespace, QStringLiteral("op")) == QLatin1String("remove")) {
            xml.skipCurrentElement();
        } else {
            readNode(xml, list, name, history);
        }
        if (pastLimit(xml) || history.isFull()) {
            return;
        }
    }
}

} // namespace

QVector<LibreOfficeRecentDocuments::Entry> LibreOfficeRecentDocuments::read(QIODevice *device)
{
    History history;
    QXmlStreamReader xml(device);
    // The root is entered whatever its name. On malformed XML readNextStartElement() returns
    // false, which ends the loops one after the other and keeps what history holds so far.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("item")) {
                readItem(xml, history);
            } else {
                xml.skipCurrentElement();
            }
            if (pastLimit(xml) || history.isFull()) {
                break;
            }
        }
    }

    // Ordered URLs go first, then the items no position refers to. With order 0: b, 1: a and items
    // a, b, c the result is b, a, c. An ordered URL without an item gets an empty title.
    QVector<Entry> entries;
    QStringList seen;
    for (const QString &url : qAsConst(history.order)) {
        if (!seen.contains(url)) {
            seen.append(url);
            entries.append({url, history.titles.value(url)});
        }
    }
    for (const QString &url : qAsConst(history.items)) {
        if (!seen.contains(url)) {
            seen.append(url);
            entries.append({url, history.titles.value(url)});
        }
    }
    return entries;
}

QVector<LibreOfficeRecentDocuments::Entry> LibreOfficeRecentDocuments::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return read(&file);
}

QStringList LibreOfficeRecentDocuments::paths(const QVector<Entry> &entries,
                                              const QString &documentName)
{
    QStringList byFileName;
    QStringList byTitle;
    if (documentName.isEmpty()) {
        return byFileName;
    }
    for (const Entry &entry : entries) {
        const QUrl url(entry.url, QUrl::StrictMode);
        // A file URL naming another host would come back as a network path ("//host/...").
        if (!url.isValid() || !url.isLocalFile() ||
            !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            continue;
        }
        const QString path = url.toLocalFile();
        // toLocalFile() has decoded the percent signs, so a "%00" in the URL would be a null
        // character here.
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
            continue;
        }
        // The file name is tested first, and title matches are collected apart, so that they
        // follow the file name matches even when they are more recent.
        if (QFileInfo(path).fileName() == documentName) {
            if (!byFileName.contains(path)) {
                byFileName.append(path);
            }
        } else if (entry.title == documentName && !byTitle.contains(path)) {
            byTitle.append(path);
        }
    }
    for (const QString &path : qAsConst(byTitle)) {
        if (!byFileName.contains(path)) {
            byFileName.append(path);
        }
    }
    return byFileName;
}
