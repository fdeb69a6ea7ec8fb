#include "DeviceLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
DeviceLogHook& Hook()
{
    static DeviceLogHook h;
    return h;
}
}  // namespace

void DeviceLog(const QString& line)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    if (Hook()) {
        Hook()(line);
        return;
    }
    // A line break inside a value would split the diagnostic; keep it on one line.
    QString one = line;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray text = one.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

void SetDeviceLogHook(DeviceLogHook hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}
