#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Which channel each recorder box present now belongs to, so a box keeps its channel across
// replugs and restarts: the channel that names the box's identity; else the first channel that
// has never seen a box (the station's first row, before any box was found); else a new channel.
//
// rowIdentities: each channel's box identity in table order (empty: none seen yet).
// boxIdentities: the boxes present, in the device list's order.
// Returns, per box, the position of its channel in the table, or -1 for a new channel. Two
// boxes never share a channel; a repeated identity goes to a new channel too.
QList<int> assignBoxes(const QStringList& rowIdentities, const QStringList& boxIdentities);
