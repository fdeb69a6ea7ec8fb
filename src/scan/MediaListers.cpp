// The media listers of the scan engine: they list pictures, videos and audio files of the
// manifest, newest first, and give each a day key, its stored name and a numbered show name. No
// stored file is opened; a file the manifest names but the backup does not hold as a regular file
// (an incomplete copy of a backup) is left out: the receiver is told how many of each category
// were (IScanProgress::OnMissingFiles, before the category's list), and so is the log.

#include <algorithm>
#include <vector>

#include "CScanManager.h"
#include "backup/CHelpers.h"
#include "backup/StoredFile.h"

namespace {

// Manifest category lists the listers walk.
constexpr int kSmsCategory = 1;
constexpr int kNotesCategory = 4;
constexpr int kMediaCategory = 8;
constexpr int kWeChatCategory = 9;

std::string ShowName(int number, const std::string& extension)
{
    char digits[16];
    snprintf(digits, sizeof digits, "%.6d", number);
    return std::string(digits) + "." + extension;
}

}  // namespace

void CScanManager::ListFiles(int category, CRecordList<SMediaFile>* into, bool wxPictureNames, int& running, int total)
{
    const char* const what = category == kSmsCategory      ? "SMS attachments"
                             : category == kNotesCategory  ? "note attachments"
                             : category == kWeChatCategory ? "WeChat attachments"
                                                           : "photos, videos and audio";
    const bool splitByKind = into == nullptr;
    if (IsStop() || !pFileParser) return;
    const std::list<CMBDBItem*>* source = pFileParser->GetFileList(category);
    if (!source || source->empty()) return;

    // Newest first; equal times keep the manifest order. The manifest's own list stays as it is.
    std::vector<const CMBDBItem*> items(source->begin(), source->end());
    std::stable_sort(items.begin(), items.end(), [](const CMBDBItem* a, const CMBDBItem* b) {
        const int32_t ta = a ? a->ctime : INT32_MIN;
        const int32_t tb = b ? b->ctime : INT32_MIN;
        return ta > tb;
    });

    // Number counters: one per kind when split by kind; else pictures, and videos with audio.
    int counters[3] = {0, 0, 0};
    // Files left out, by kind when split by kind; else all under the first.
    int64_t absent[3] = {0, 0, 0};
    for (const CMBDBItem* item : items) {
        if (IsStop()) break;
        ++running;
        ReportProgress(SCANTYPE_NONE, 1, running, total, false, 0);
        if (!item) continue;

        const std::string& path = item->DevicePath;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot + 1);
        StringToLower(ext);

        const std::string pattern = "*." + ext + ";";
        int kind;
        if (PhotoSuffix.find(pattern) != std::string::npos) kind = MEDIA_PICTURE;
        else if (VideoSuffix.find(pattern) != std::string::npos) kind = MEDIA_VIDEO;
        else if (AudioSuffix.find(pattern) != std::string::npos) kind = MEDIA_AUDIO;
        else continue;

        std::string stored = StoredNameOf(item->FileID, Version);
        if (ResolveStoredFile(BackUpPath, stored).empty()) {
            ++absent[splitByKind ? kind : 0];
            continue;
        }
        auto* record = new SMediaFile;
        record->Kind = kind;
        record->Date = FormatTime(item->ctime, "%Y-%m-%d");
        record->BackUpName = std::move(stored);
        const int counter = splitByKind ? kind : (kind == MEDIA_PICTURE ? 0 : 1);
        const int number = ++counters[counter];
        const bool wxPicture = wxPictureNames && kind == MEDIA_PICTURE && (ext == "pic" || ext == "pic_thum");
        record->ShowName = ShowName(number, wxPicture ? std::string("jpg") : ext);

        if (into) {
            into->AddTail(record);
        } else if (kind == MEDIA_PICTURE) {
            ListOf<SCANTYPE_PHOTO>().AddTail(record);
        } else if (kind == MEDIA_VIDEO) {
            ListOf<SCANTYPE_VIDEO>().AddTail(record);
        } else {
            ListOf<SCANTYPE_AUDIO>().AddTail(record);
        }
    }
    const int64_t left = absent[0] + absent[1] + absent[2];
    if (left > 0 && LogSink)
        LogSink(std::string(what) + ": " + std::to_string(left) +
                " files the manifest lists are not in the backup; left out");
    const EScanType codes[3] = {splitByKind                  ? SCANTYPE_PHOTO
                                : category == kSmsCategory   ? SCANTYPE_SMSATTACHMENT
                                : category == kNotesCategory ? SCANTYPE_NOTEATTACHMENT
                                                             : SCANTYPE_WXATTACHMENT,
                                SCANTYPE_VIDEO, SCANTYPE_AUDIO};
    for (int k = 0; k < 3; ++k)
        if (absent[k] > 0 && (ScanType & codes[k])) pScanProgress->OnMissingFiles(codes[k], absent[k]);
}

void CScanManager::ListMedia(int& running, int total) { ListFiles(kMediaCategory, nullptr, false, running, total); }

void CScanManager::ListSMSAttachment(int& running, int total)
{
    ListFiles(kSmsCategory, &ListOf<SCANTYPE_SMSATTACHMENT>(), false, running, total);
}

void CScanManager::ListNoteAttachment(int& running, int total)
{
    ListFiles(kNotesCategory, &ListOf<SCANTYPE_NOTEATTACHMENT>(), false, running, total);
}

void CScanManager::ListWXAttachment(int& running, int total)
{
    ListFiles(kWeChatCategory, &ListOf<SCANTYPE_WXATTACHMENT>(), true, running, total);
}
