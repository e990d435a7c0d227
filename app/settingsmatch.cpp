/*
 * Finds a stored text among selector items. Empty text is turned away first, because every string
 * contains and starts with the empty string, and the first item would match.
 */
#include "settingsmatch.h"

int matchModelItem(const QStringList& items, const QString& stored)
{
    if (stored.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).contains(stored) || stored.contains(items.at(i)))
            return i;
    }
    return -1;
}

int matchPortItem(const QStringList& items, const QString& stored)
{
    if (stored.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).startsWith(stored))
            return i;
    }
    return -1;
}
