#include "SalvaneDetailsPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "SalvaneRecordPage.h"
#include "SalvaneTablePageView.h"
#include "app/AppLook.h"
#include "app/ShownText.h"

namespace {

constexpr int kPaneWidth = 260;

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppColor::SecondaryText());
    label->setPalette(p);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SalvaneDetailsPane::SalvaneDetailsPane(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kPaneWidth);
    pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(12, 0, 0, 0);
    pLayout->setSpacing(4);
    pLayout->addStretch(1);
}

QLabel* SalvaneDetailsPane::Picture()
{
    if (!pPicture) {
        pPicture = new QLabel(this);
        pPicture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        pPicture->setMinimumHeight(110);
        pLayout->insertWidget(0, pPicture);
    }
    return pPicture;
}

QLabel* SalvaneDetailsPane::AddLine(const QString& caption, bool large)
{
    const int at = pLayout->count() - (bHasText ? 0 : 1);  // before the closing stretch
    int pos = at;
    if (!caption.isEmpty()) pLayout->insertWidget(pos++, Caption(caption, this));
    auto* value = new QLabel(this);
    value->setWordWrap(true);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (large) {
        QFont f = value->font();
        f.setPixelSize(f.pixelSize() > 0 ? f.pixelSize() + 3 : 16);
        f.setBold(true);
        value->setFont(f);
    }
    pLayout->insertWidget(pos++, value);
    pLayout->insertSpacing(pos, 6);
    return value;
}

void SalvaneDetailsPane::ShowLine(QLabel* line, const QString& text) { line->setText(ShownTextPrefix(text)); }

QPlainTextEdit* SalvaneDetailsPane::AddText(const QString& caption)
{
    if (!bHasText) {
        // The text takes the room the closing stretch had.
        delete pLayout->takeAt(pLayout->count() - 1);
        bHasText = true;
    }
    if (!caption.isEmpty()) pLayout->addWidget(Caption(caption, this));
    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::StyledPanel);
    pLayout->addWidget(text, 1);
    return text;
}

void AddTitleTextPane(SalvaneTablePageView& view, SalvaneListPage& page, const QString& titleCaption,
                      const QString& textCaption, std::function<std::pair<QString, QString>(qsizetype record)> texts)
{
    auto* pane = new SalvaneDetailsPane;
    QLabel* title = pane->AddLine(titleCaption);
    QPlainTextEdit* text = pane->AddText(textCaption);
    view.SetSidePane(pane);
    auto follow = [&page, pane, title, text, texts = std::move(texts)] {
        const qsizetype record = page.ShowInfoRecord();
        pane->setVisible(record >= 0);
        if (record < 0) return;
        const auto [t, body] = texts(record);
        SalvaneDetailsPane::ShowLine(title, t);
        text->setPlainText(body);
    };
    QObject::connect(&page, &SalvaneListPage::ShowInfoChanged, pane, follow);
    follow();
}
