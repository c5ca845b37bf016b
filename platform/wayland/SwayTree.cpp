// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwayTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Deep enough for any real layout; a deeper text is not one and is not walked further.
constexpr int maximumDepth = 64;

bool isWindow(const QJsonObject &node)
{
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
        return false;
    // A container that only splits others has neither an application nor an X window.
    return node.contains(QLatin1String("app_id")) || node.contains(QLatin1String("pid")) ||
           node.value(QLatin1String("window")).isDouble();
}

QRect findFocused(const QJsonObject &node, int depth)
{
    if (depth > maximumDepth)
        return QRect();
    if (node.value(QLatin1String("focused")).toBool() && isWindow(node)) {
        const QJsonObject r = node.value(QLatin1String("rect")).toObject();
        const QRect rect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                         r.value(QLatin1String("width")).toInt(),
                         r.value(QLatin1String("height")).toInt());
        return rect.isEmpty() ? QRect() : rect;
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QRect found = findFocused(child.toObject(), depth + 1);
            if (!found.isNull())
                return found;
        }
    }
    return QRect();
}

} // namespace

QRect SwayTree::focusedWindowRect(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return QRect();
    return findFocused(document.object(), 0);
}
