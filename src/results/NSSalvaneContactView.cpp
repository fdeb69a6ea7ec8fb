/*
 * Shows contacts by name with a details pane, and saves the selected ones as a folder holding a
 * CSV file and their photos. The save job makes the folder first, then for each contact writes the
 * photo before the row, because the row names the photo's file. All of its writes go through one
 * SaveTarget, which gathers the successes and failures. The pane follows the clicked record
 * through the ShowInfoChanged signal.
 */
#include "NSSalvaneContactView.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLabel>

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneDetailsPane.h"
#include "SalvaneRecordModel.h"
#include "SalvaneRecordTexts.h"
#include "SalvaneTablePageView.h"
#include "app/AppImages.h"
#include "app/NSLanguageText.h"

namespace {

// The widest photo the details pane shows unscaled.
constexpr int kPictureWidth = 236;

// Writes the photo as a PNG file of its own in `folder`; its file name, or "" when it could not be
// written (the failure is in the target).
QString WritePhoto(SaveTarget& target, const QString& folder, const NSContactData& contact)
{
    // The picture is encoded in memory before a file is opened, so a photo that cannot be encoded
    // leaves no empty file behind.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!contact.image.save(&buffer, "PNG")) {
            target.Fail(folder, QStringLiteral("a contact photo could not be made into a PNG picture"));
            return QString();
        }
    }
    // The file name joins what the contact has: name "Ann" and phone "555" give "Ann 555", a phone
    // alone gives "555".
    QStringList parts;
    if (!contact.Name.isEmpty()) parts << contact.Name;
    if (!contact.Phone.isEmpty()) parts << contact.Phone;
    // A contact with neither is named as its row is.
    const QString stem = SafeFileName(parts.join(QLatin1Char(' ')), NSSalvaneContactView::RowName(contact));
    QFile file;
    if (!target.OpenNewFile(file, folder, stem, QStringLiteral(".png"))) return QString();
    // The result of the write is not looked at here; Finish decides whether the file counts as
    // written.
    target.Write(file, png);
    if (!target.Finish(file)) return QString();
    // Only the bare file name goes into the CSV row, so the saved folder can be moved without
    // breaking the reference.
    return QFileInfo(file.fileName()).fileName();
}

}  // namespace

NSSalvaneContactView::NSSalvaneContactView(QObject* parent) : SalvaneRecordPage(salvane::kContact, parent) {}

QString NSSalvaneContactView::RowName(const NSContactData& contact) { return TextOrUnknown(contact.Name); }

SalvaneSaveJob NSSalvaneContactView::SaveRecords(QList<NSContactData> selected) const
{
    // The job owns its copy of the records and does not capture the page, as it runs on the save
    // thread.
    return [selected = std::move(selected)](const QString& folder) {
        SaveTarget target(folder);
        const QString name = NSLanguageText::SavePCData("Contact");
        const QString dir = target.UseFolder(target.Root(), name);
        // An empty path means there is no folder to write into, so the result is returned before
        // any file is opened.
        if (dir.isEmpty()) return target.TakeResult();
        CsvFile csv(target, dir, name, NSLanguageText::SavePCData("ContactDataStruct"));
        for (const NSContactData& c : selected) {
            // Once the CSV file has failed, no further photos are written that no row would name.
            if (!csv.ok()) break;
            // An empty photo name, from a contact without a picture or a failed write, still
            // leaves the contact its row.
            const QString photo = c.image.isNull() ? QString() : WritePhoto(target, dir, c);
            csv.WriteRow({RowName(c), c.Phone, c.Email, photo, CsvDeleteMark(c.bDelete)});
        }
        // Must come before TakeResult: closing writes the rows still in the buffer and enters the
        // file in the result.
        csv.Close();
        return target.TakeResult();
    };
}

QWidget* NSSalvaneContactView::CreateView(QWidget* parent)
{
    auto* model = new SalvaneFunctionModel(
        *this, {NSLanguageText::UiText("ContactNameCell")},
        [this](qsizetype row, int) { return RowName(ShownRecordAt(row)); }, this);
    auto* view = new SalvaneTablePageView(*this, model, parent);

    auto* pane = new SalvaneDetailsPane;
    QLabel* picture = pane->Picture();
    QLabel* name = pane->AddLine(QString(), true);
    QLabel* phone = pane->AddLine(NSLanguageText::UiText("ContactPhone"));
    QLabel* email = pane->AddLine(NSLanguageText::UiText("ContactEmail"));
    view->SetSidePane(pane);
    auto follow = [this, pane, picture, name, phone, email] {
        const qsizetype record = ShowInfoRecord();
        pane->setVisible(record >= 0);
        // A negative index means no record is chosen; it must not reach at() below.
        if (record < 0) return;
        const NSContactData& c = Records().at(record);
        // The pane shows the texts as stored: an empty name stays empty here.
        SalvaneDetailsPane::ShowLine(name, c.Name);
        SalvaneDetailsPane::ShowLine(phone, c.Phone);
        SalvaneDetailsPane::ShowLine(email, c.Email);
        if (c.image.isNull()) {
            picture->setPixmap(AppPixmap(u"contact_logo.png", QSize(106, 106)));
        } else {
            // Wide photos are only scaled down, keeping their proportions: 472 by 600 becomes 236
            // by 300. Smaller ones stay as they are.
            const QImage photo = c.image.width() > kPictureWidth
                                     ? c.image.scaledToWidth(kPictureWidth, Qt::SmoothTransformation)
                                     : c.image;
            picture->setPixmap(QPixmap::fromImage(photo));
        }
    };
    // The pane is the context object, so the connection ends with it and the captured labels are
    // not used after they are gone.
    connect(this, &SalvaneListPage::ShowInfoChanged, pane, follow);
    // Sets the first state by hand, since the signal only tells of later changes.
    follow();
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneContactView(long)
{
    return std::make_unique<NSSalvaneContactView>();
}

namespace {

const SalvanePageEntry kPage{{salvane::kContact}, &MakeNSSalvaneContactView};

}  // namespace
