#pragma once
// The SMS page (category 5): the scan's conversations, live and deleted, in a table of partner
// (the conversation key, with a box) and contact name, and the rows of the clicked conversation as
// message bubbles with a time label before each message (SMSConversationView.h draws them). The
// time rows are not delivered: the page makes each from its message's time when it is shown.
//
// Conversations are the page's records, in the key order of the delivery, told apart by their
// key: the phone cell carries the key, and ticking it selects that conversation whatever the row
// shows ("Unknown" for an empty key in the edition's words). The deleted-only filter keeps the
// conversations that hold a deleted message, with all their rows.
//
// Search: a conversation whose key or contact name holds the key is found whole; one found only
// by the texts of its rows shows only the matching rows (a time row matches by its time text, so
// a date prefix such as "2016/05" finds time rows).
//
// A message that carries only an attachment shows and is saved as the edition's word for one
// (MessageText).
//
// Saving writes one CSV file per conversation into the folder "SavePCData" "SMS", named by its key
// (made safe), with its messages; time rows are shown but never written. A conversation ticked by
// its own box is saved whole, also during a search. The page's own box, turned on during a search,
// selects the conversations as the search shows them: the cut-down ones are saved with their
// matching messages only, and one whose only matches are time rows writes no file.

#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

#include "SalvaneRecordPage.h"

// One conversation as the page keeps it: its key in the delivery and the delivered record.
struct SMSConversation {
    QString Key;
    NSSMSHeadData Head;
    bool bDelete = false;  // the conversation holds a deleted message (Head.bDelete)
};

class NSSalvaneSMSView : public SalvaneRecordPage<SMSConversation> {
    Q_OBJECT

public:
    explicit NSSalvaneSMSView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The text a conversation key shows and is saved with: the key, "Unknown" for the empty key.
    static QString KeyText(const QString& key);

    // The time a message shows in its time row and is saved with: "yyyy/MM/dd HH:mm:ss" in the
    // local time zone, "" for no date.
    static QString TimeText(const NSSMSData& message);

    // The text a message shows in its bubble, is found by and is saved with: its own, or, for a
    // message that carries only an attachment (no text, or only the object replacement character
    // U+FFFC that stands for an attachment, with white space), the edition's word for one.
    static QString MessageText(const NSSMSData& message);

    // ---- the message list: the rows of the clicked conversation (the details record) ------------
    // The rows shown, by number: 2i is the time row above message i of the conversation's
    // SMSDataList, 2i + 1 the message itself. Empty while no conversation is clicked.
    const std::vector<qsizetype>& MessageRows() const { return ShownMessages; }
    // A row shown: a message, or the time row above it. It looks into the page's records, so it
    // is read at once, never kept.
    class Row {
    public:
        Row(const NSSMSData& message, bool timeRow) : Message(&message), TimeRow(timeRow) {}
        // The message's text (MessageText); a time row's: its time text.
        QString Content() const { return TimeRow ? TimeText(*Message) : MessageText(*Message); }
        quint64 Alignment() const
        {
            return TimeRow ? SMSALIGN_TIME : Message->nType != 0 ? SMSALIGN_SENT : SMSALIGN_RECEIVED;
        }
        qint32 nType() const { return Message->nType; }  // a time row carries its message's
        bool bDelete() const { return !TimeRow && Message->bDelete; }

    private:
        const NSSMSData* Message;
        bool TimeRow;
    };
    // The i-th row shown.
    Row MessageRow(qsizetype i) const;

    // ---- the contract, where the page keeps cut-down selections -------------------------------
    void StartUpdateUI() override;
    void AddSalvaneFile(const SalvaneDelivery& delivery) override;
    void ClearData() override;
    void AllSelect() override;
    void ClearSelect() override;
    void AllSelectButtonEvent(bool on) override;
    void SetShownSelected(qsizetype row, bool on) override;

signals:
    // Around every change of the message list.
    void MessagesAboutToReset();
    void MessagesReset();

protected:
    QList<SMSConversation> RecordsOf(const SalvaneDelivery& delivery) const override;
    QStringList SearchTexts(const SMSConversation&) const override { return {}; }
    bool RecordMatches(qsizetype record, const QString& lowerKey) const override;
    SalvaneSaveJob SaveRecords(QList<SMSConversation> selected) const override;
    SalvaneSaveJob SaveJob(const std::vector<qsizetype>& selected) const override;

private:
    // Whether the conversation is found by its key or contact name.
    bool HeadMatches(const SMSConversation& c, const QString& lowerKey) const;
    void FollowShowInfo();

    // Conversations selected cut down, by record: the search key that cut them.
    std::unordered_map<qsizetype, QString> CutKeys;
    std::vector<qsizetype> ShownMessages;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneSMSView(long category);
