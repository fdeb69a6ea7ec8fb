#pragma once
// The contacts page (category 7): every contact of the scan, live and deleted, in a one-column
// table of names with a box per row and a details pane (photo, name, phone, e-mail) for the
// clicked row; filtered to deleted contacts, searched by name and phone (never by e-mail), saved
// into the folder "SavePCData" "Contact" as one CSV file of that name and one PNG picture per
// contact photo. Picture names are unique within the save, so two contacts never share one.

#include <QStringList>

#include <memory>

#include "SalvaneRecordPage.h"

class NSSalvaneContactView : public SalvaneRecordPage<NSContactData> {
    Q_OBJECT

public:
    explicit NSSalvaneContactView(QObject* parent = nullptr);

    QWidget* CreateView(QWidget* parent) override;

    // The name a contact's row shows: its name, or "Unknown" when it has none.
    static QString RowName(const NSContactData& contact);

protected:
    QStringList SearchTexts(const NSContactData& contact) const override { return {contact.Name, contact.Phone}; }
    SalvaneSaveJob SaveRecords(QList<NSContactData> selected) const override;
};

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneContactView(long category);
