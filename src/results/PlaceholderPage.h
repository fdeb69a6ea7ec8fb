#pragma once
// The page of a category whose own page is not built yet. It implements the whole page contract
// over a plain form of the category's records: each record becomes a row of texts (its name or
// title, number or address, content, times), it is counted, filtered, searched and selected like
// any record, and saving writes the selected rows into one CSV file named after the category
// (without a header line, since the columns differ by category). Its view says that the
// category's own page is not ready and lists the rows in a table.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

// One record in plain form.
struct PlaceholderRow {
    bool bDelete = false;
    QStringList Texts;  // the record's texts, the first naming it
};

// The rows of a delivery, in delivery order: one per record of a flat list (file, conversation,
// contact, call, reminder, note, event...); WeChat contacts one per contact and chat-group member,
// WeChat chats one per conversation.
QList<PlaceholderRow> PlaceholderRows(const SalvaneDelivery& delivery);

class PlaceholderPage : public SalvaneRecordPage<PlaceholderRow> {
    Q_OBJECT

public:
    explicit PlaceholderPage(long category, QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

protected:
    QList<PlaceholderRow> RecordsOf(const SalvaneDelivery& delivery) const override;
    QStringList SearchTexts(const PlaceholderRow& row) const override { return row.Texts; }
    SalvaneSaveJob SaveRecords(QList<PlaceholderRow> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakePlaceholderPage(long category);
