// The contacts page: search by name and phone only, the details pane of the clicked contact, and
// the saved file with a real PNG picture of its own for every photo.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "NSLanguageText.h"
#include "NSSalvaneContactView.h"
#include "ShownText.h"
#include "ResultsTestSupport.h"
#include "WidgetTestApp.h"

namespace {

NSContactData Contact(const QString& name, const QString& phone, const QString& email, bool deleted = false,
                      QColor photo = QColor())
{
    NSContactData c;
    c.Name = name;
    c.Phone = phone;
    c.Email = email;
    c.bDelete = deleted;
    if (photo.isValid()) {
        c.image = QImage(53, 106, QImage::Format_RGB32);
        c.image.fill(photo);
    }
    return c;
}

QList<NSContactData> Sample()
{
    return {Contact("Alice Liddell", "138 0000 1111", "abc@example.com"), Contact("", "139 0000 2222", "", true),
            Contact("ABC Company", "010-1234", "office@example.com"), Contact("Bob", "", "bob@example.com")};
}

class ContactPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Page.StartUpdateUI();
        Page.AddSalvaneFile(Sample());
    }
    std::vector<qsizetype> Shown() const
    {
        std::vector<qsizetype> out;
        for (qsizetype row = 0; row < qsizetype(Page.ShownCount()); ++row) out.push_back(Page.ShownRecord(row));
        return out;
    }
    NSSalvaneContactView Page;
};

TEST_F(ContactPage, SearchLooksAtNamesAndPhonesNeverAtMail)
{
    struct Case {
        const char* Key;
        std::vector<qsizetype> Shown;
    };
    const Case cases[] = {
        {"abc", {2}},                                                        // a name; Alice's mail holds abc too
        {"ALICE", {0}}, {"138", {0}},    {"0000", {0, 1}}, {"example", {}},  // only mail addresses hold it
        {"bob", {3}},   {"unknown", {}},  // the row text of a contact without name is not searched
    };
    for (const Case& c : cases) {
        Page.SearchKey(QString::fromUtf8(c.Key));
        EXPECT_EQ(Shown(), c.Shown) << c.Key;
    }
}

TEST_F(ContactPage, DetailsPaneShowsTheClickedContactAsStored)
{
    std::unique_ptr<QWidget> view(Page.CreateView(nullptr));
    view->resize(800, 500);
    view->show();
    QTableView* table = view->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), NSLanguageText::TitleText("Unknown"));
    auto texts = [&] {
        QStringList out;
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->isVisibleTo(view.get()) && !l->text().isEmpty()) out << l->text();
        return out;
    };
    const QStringList before = texts();

    table->setCurrentIndex(table->model()->index(0, 0));
    EXPECT_EQ(Page.ShowInfoRecord(), 0);
    QStringList shown = texts();
    for (const char* t : {"Alice Liddell", "138 0000 1111", "abc@example.com", "Phone", "E-mail"})
        EXPECT_TRUE(shown.contains(t)) << t << " in " << shown.join(" | ").toStdString();

    // Without a name the pane shows no name (the row shows "Unknown"), and a default picture.
    table->setCurrentIndex(table->model()->index(1, 0));
    shown = texts();
    EXPECT_FALSE(shown.contains("Unknown"));
    EXPECT_TRUE(shown.contains("139 0000 2222"));
    bool picture = false;
    for (QLabel* l : view->findChildren<QLabel*>()) picture |= l->isVisibleTo(view.get()) && !l->pixmap().isNull();
    EXPECT_TRUE(picture);

    // A key cleared with no search in force keeps the pane; the filter hides it.
    Page.SearchKey(QString());
    EXPECT_EQ(Page.ShowInfoRecord(), 1);
    Page.SetShowDeleteFile(true);
    EXPECT_EQ(Page.ShowInfoRecord(), -1);
    EXPECT_EQ(texts(), before);
}

TEST(ContactPageSave, TwoContactsWithOneNumberGetTwoRealPictures)
{
    FixedTimeZone zone("UTC0");
    NSSalvaneContactView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(
        QList<NSContactData>{Contact("Ann, the first", "138 0000 1111", "ann@example.com", false, Qt::red),
                             Contact("", "138 0000 1111", "", true, Qt::blue), Contact("Nobody", "", "", false)});
    page.SetShownSelected(1, true);
    page.SetShownSelected(0, true);
    page.SetShownSelected(2, true);
    QTemporaryDir dir;
    const SalvaneSaveResult r = page.SalvaneAllSelect(dir.path());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(TreeOf(dir.path()), QStringList({"Contacts", "Contacts/138 0000 1111.png",
                                               "Contacts/Ann, the first 138 0000 1111.png", "Contacts/Contacts.csv"}));
    EXPECT_EQ(ReadAll(dir.filePath("Contacts/Contacts.csv")),
              "Name,Phone,E-mail,Photo,Status\n"
              "Unknown,138 0000 1111,,138 0000 1111.png,Deleted\n"
              "\"Ann, the first\",138 0000 1111,ann@example.com,\"Ann, the first 138 0000 1111.png\",Not deleted\n"
              "Nobody,,,,Not deleted\n");
    // Real PNG pictures, each of its own contact.
    for (const auto& [file, colour] :
         {std::pair{QStringLiteral("138 0000 1111.png"), QColor(Qt::blue)},
          std::pair{QStringLiteral("Ann, the first 138 0000 1111.png"), QColor(Qt::red)}}) {
        QImageReader reader(dir.filePath("Contacts/" + file));
        EXPECT_EQ(reader.format(), "png") << file.toStdString();
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(53, 106));
        EXPECT_EQ(image.pixelColor(10, 10), colour) << file.toStdString();
    }
    // Saved again: new files beside the first, none replaced.
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(QDir(dir.filePath("Contacts")).entryList(QDir::Files).size(), 6);
}

TEST(ContactPageSave, SameNameAndNumberStillTwoPictures)
{
    NSSalvaneContactView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(
        QList<NSContactData>{Contact("Ann", "138", "", false, Qt::red), Contact("Ann", "138", "", false, Qt::blue)});
    page.AllSelect();
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(TreeOf(dir.path()),
              QStringList({"Contacts", "Contacts/Ann 138 (2).png", "Contacts/Ann 138.png", "Contacts/Contacts.csv"}));
    EXPECT_TRUE(ReadAll(dir.filePath("Contacts/Contacts.csv")).contains("Ann,138,,Ann 138 (2).png,Not deleted\n"));
}

// Persons without a number: listed, counted, found by name and saved with an empty number; a photo
// of a contact with neither name nor number is named as its row ("Unknown").
TEST(ContactPageSave, ContactsWithoutNumberListedFoundAndSaved)
{
    NSSalvaneContactView page;
    page.StartUpdateUI();
    page.AddSalvaneFile(
        QList<NSContactData>{Contact("", "", "", true, Qt::green), Contact("Acme Ltd", "", "office@example.com")});
    EXPECT_EQ(page.ShownCount(), 2u);
    page.SearchKey("acme");
    EXPECT_EQ(page.ShownCount(), 1u);
    page.SearchKey(QString());
    page.AllSelect();
    QTemporaryDir dir;
    ASSERT_TRUE(page.SalvaneAllSelect(dir.path()).ok());
    EXPECT_EQ(TreeOf(dir.path()), QStringList({"Contacts", "Contacts/Contacts.csv", "Contacts/Unknown.png"}));
    EXPECT_EQ(ReadAll(dir.filePath("Contacts/Contacts.csv")), "Name,Phone,E-mail,Photo,Status\n"
                                                              "Unknown,,,Unknown.png,Deleted\n"
                                                              "Acme Ltd,,office@example.com,,Not deleted\n");
}

}  // namespace

TEST(ContactPageDetails, AHugeNameShowsItsBeginningAtOnce)
{
    // A damaged address book can hold a name megabytes long: laid out whole, the pane froze for
    // seconds. The pane shows its beginning; the record keeps it whole.
    NSSalvaneContactView page;
    page.StartUpdateUI();
    const QString huge = QStringLiteral("Start ") + QString(2000000, QLatin1Char('n'));
    page.AddSalvaneFile(QList<NSContactData>{
        Contact(huge, QStringLiteral("+1 ") + QString(1000000, QLatin1Char('5')), "a@example.com")});
    std::unique_ptr<QWidget> view(page.CreateView(nullptr));
    view->resize(800, 500);
    view->show();
    QTableView* table = view->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QElapsedTimer clock;
    clock.start();
    table->setCurrentIndex(table->model()->index(0, 0));
    QCoreApplication::processEvents();
    // About 0.1 s on a quiet machine and over a second on a loaded one; the whole name laid out took
    // seconds more. The sizes of the shown texts below are the exact check.
    EXPECT_LT(clock.elapsed(), 5000);
    QStringList shown;
    for (QLabel* l : view->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(view.get())) continue;
        EXPECT_LE(l->text().size(), kShownTextLimit + 1);
        shown << l->text().left(8);
    }
    EXPECT_TRUE(shown.contains("Start nn")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("+1 55555")) << shown.join(" | ").toStdString();
    EXPECT_EQ(page.Records().at(0).Name, huge);
}
