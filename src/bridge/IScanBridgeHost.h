#pragma once
// What the scan bridge needs of the controller that drives it (DeviceManage): the receiver of the
// results, the media file patterns and the WeChat filter. Called on the scan thread; every
// operation only reads.

#include <QString>

class ScanFileDelegate;

class IScanBridgeHost {
public:
    // The results page, or null when none is set.
    virtual ScanFileDelegate* scanFileDelegate() const = 0;
    // The file patterns "*.jpg;*.png;..." of pictures, videos and audio, joined; null or "" when the
    // configuration gives none.
    virtual QString csPhotoSuffix() const = 0;
    virtual QString csVideoSuffix() const = 0;
    virtual QString csAudioSuffix() const = 0;
    // Whether a WeChat contact is left out of the results (its user name is in the filter).
    virtual bool isWXChar(const QString& userName, const QString& wxName) const = 0;

protected:
    ~IScanBridgeHost() = default;
};
