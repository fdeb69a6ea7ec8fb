#pragma once
// Diagnostics of the device link: one line each, to standard error. Tests may catch the lines.

#include <QString>

#include <functional>

void DeviceLog(const QString& line);

// Replaces where the lines go (an empty hook restores standard error). Safe from any thread.
using DeviceLogHook = std::function<void(const QString&)>;
void SetDeviceLogHook(DeviceLogHook hook);
