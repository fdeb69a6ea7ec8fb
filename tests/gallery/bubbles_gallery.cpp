// The message bubbles of the SMS page, every kind in one conversation: received and sent, each
// live and deleted (the WeChat bubbles show on the chat page's pictures).

#include "Gallery.h"

#include <QDateTime>
#include <QVBoxLayout>

#include <memory>

#include "NSSalvaneSMSView.h"

namespace {

const GalleryRegistration kSmsBubbles("sms-bubbles", [](const GalleryContext&) {
    struct Row {
        const char* text;
        bool sent;
        bool deleted;
    };
    const Row rows[] = {
        {"Are we still on for dinner tonight?", false, false},
        {"Yes! 7pm at the usual place.", true, false},
        {"Call me back, it's about the keys.", false, true},
        {"Don't tell anyone about the surprise party", true, true},
    };
    NSSMSHeadData head;
    head.Phone = QStringLiteral("13800001111");
    head.Name = QStringLiteral("Alice Liddell");
    const qint64 start = QDateTime(QDate(2016, 3, 4), QTime(17, 5)).toSecsSinceEpoch();
    for (const Row& r : rows) {
        NSSMSData message;
        message.nType = r.sent ? 1 : 0;
        message.bDelete = r.deleted;
        message.Content = QString::fromUtf8(r.text);
        message.lDataTime = start + 60 * head.SMSDataList.size();
        head.SMSDataList << message;
        head.bDelete = head.bDelete || r.deleted;
    }
    NSSMSDictionary conversations;
    conversations.insert(head.Phone, head);

    auto holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new NSSalvaneSMSView;
    page->StartUpdateUI();
    page->AddSalvaneFile(conversations);
    layout->addWidget(page->CreateView(holder.get()));
    page->setParent(holder.get());  // deleted after the view
    page->SelectShowInfo(0);
    return GalleryShot(std::move(holder), nullptr, QSize(860, 440));
});

}  // namespace
