#pragma once

#include <QString>

// The meter's single-instance channel.
inline QString sonaluxPipeName()
{
    return QStringLiteral("\\\\.\\Pipe\\Sonalux");
}
