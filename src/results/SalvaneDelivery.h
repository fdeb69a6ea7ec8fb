#pragma once
// One category's records as a scan delivers them to its page: one value of the kind the scan
// bridge hands over for that category (ScanFileDelegate.h), carried from the scan thread to the
// main thread. Qt's containers share their data, so a delivery is cheap to copy and the scan
// thread never touches it again.
//
//   category            alternative
//   0, 1, 4             QList<NSDeletedFile>          (photos, videos, voice)
//   2, 3, 14            SalvaneAttachments            (pictures and other media)
//   5                   NSSMSDictionary
//   6                   QList<NSCallLogData>
//   7                   QList<NSContactData>
//   8                   QList<NSBookmarksData>
//   9                   QList<NSMemoData>             (reminders)
//   10                  QList<NSRemindersData>        (notes)
//   11                  QList<NSCalendarData>
//   12                  std::optional<NSWXAddressBook>
//   13                  QList<NSWXChatRecordData>
//
// A page takes its alternative with std::get_if; any other alternative counts as an empty
// delivery.

#include <QList>

#include <optional>
#include <variant>

#include "bridge/RecordObjects.h"
#include "bridge/WxRecordObjects.h"

// The attachments of SMS, notes or WeChat: the pictures, then the other media.
struct SalvaneAttachments {
    QList<NSDeletedFile> Pictures;
    QList<NSDeletedFile> Media;
};

using SalvaneDelivery =
    std::variant<std::monostate, QList<NSDeletedFile>, SalvaneAttachments, NSSMSDictionary, QList<NSCallLogData>,
                 QList<NSContactData>, QList<NSBookmarksData>, QList<NSMemoData>, QList<NSRemindersData>,
                 QList<NSCalendarData>, std::optional<NSWXAddressBook>, QList<NSWXChatRecordData>>;
