#include "SMSConversationView.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QTableView>
#include <QTextLayout>

#include <cmath>

#include "AppLook.h"
#include "NSLanguageText.h"
#include "NSSalvaneSMSView.h"
#include "SMSBubbleGeometry.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"

namespace {

constexpr int kMessagePixels = 14;
constexpr int kTimePixels = 12;
constexpr double kCorner = 5;
constexpr int kConversationsWidth = 330;

QColor ReceivedBubble() { return QColor(228, 229, 235); }
QColor SentBubble() { return QColor(0, 240, 81); }
QColor TimeGrey() { return QColor(128, 128, 128); }

QFont SizedFont(const QFont& base, int pixels)
{
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

// Lays the text out in lines of at most `width`, breaking between words, or anywhere in a word
// longer than a line; returns the height of the lines.
qreal LayOut(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

// ---- the model ------------------------------------------------------------------------------

SMSMessageModel::SMSMessageModel(NSSalvaneSMSView& page, QObject* parent) : QAbstractListModel(parent), Page(page)
{
    connect(&page, &NSSalvaneSMSView::MessagesAboutToReset, this, [this] { beginResetModel(); });
    connect(&page, &NSSalvaneSMSView::MessagesReset, this, [this] { endResetModel(); });
}

int SMSMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Page.MessageRows().size());
}

QVariant SMSMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const NSSMSData& row = Page.MessageRow(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.Content;
    case AlignmentRole: return QVariant::fromValue<quint64>(row.Alignment);
    case TypeRole: return row.nType;
    case DeletedRole: return row.bDelete;
    default: return {};
    }
}

// ---- the delegate ---------------------------------------------------------------------------

SMSBubbleDelegate::SMSBubbleDelegate(QAbstractItemModel* model, QObject* parent) : QStyledItemDelegate(parent)
{
    auto forget = [this] {
        Heights.clear();
        nComputed = 0;
    };
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
}

int SMSBubbleDelegate::RowHeight(const QString& text, quint64 alignment, const QFont& baseFont)
{
    const float estimate = SMSRowHeight(text);
    if (alignment == SMSALIGN_TIME) return int(std::ceil(estimate));
    QTextLayout layout(text, SizedFont(baseFont, kMessagePixels));
    const qreal lines = LayOut(layout, SMSTextWidth(text));
    // The text frame is 20 lower than the row.
    return int(std::ceil(std::max<qreal>(estimate, lines + 20)));
}

QSize SMSBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int rows = index.model()->rowCount();
    if (qsizetype(Heights.size()) != rows) Heights.assign(size_t(rows), 0);
    int& height = Heights[size_t(row)];
    if (height == 0) {
        height = RowHeight(index.data().toString(), index.data(SMSMessageModel::AlignmentRole).toULongLong(), option.font);
        ++nComputed;
    }
    return QSize(1, height);
}

void SMSBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    ++nPainted;
    const QString text = index.data().toString();
    const quint64 alignment = index.data(SMSMessageModel::AlignmentRole).toULongLong();
    const qint32 type = index.data(SMSMessageModel::TypeRole).toInt();
    const bool deleted = index.data(SMSMessageModel::DeletedRole).toBool();
    const double width = option.rect.width();
    const double height = option.rect.height();
    const float w = SMSTextWidth(text);
    const SMSCellLayout cell = LayoutSMSCell(alignment, type, w, QRectF(0, 0, width, height));

    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRectF(0, 0, width, height));
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame = YDown(cell.TextFrame, height);
    if (cell.HasBubble) {
        const QColor fill = alignment == SMSALIGN_RECEIVED ? ReceivedBubble() : SentBubble();
        const QPainterPath path = BubblePath(MakeBubble(cell.Bubble, kCorner, cell.TailPosition), height);
        painter->fillPath(path, fill);
        painter->setPen(QPen(fill, 1));
        painter->drawPath(path);

        QColor ink = alignment == SMSALIGN_RECEIVED ? QColor(Qt::black) : QColor(Qt::white);
        if (deleted) ink = AppColor::DeletedRed();
        QTextLayout layout(text, SizedFont(option.font, kMessagePixels));
        LayOut(layout, frame.width());
        painter->setPen(ink);
        layout.draw(painter, frame.topLeft());
    } else {
        painter->setFont(SizedFont(option.font, kTimePixels));
        painter->setPen(TimeGrey());
        const Qt::Alignment side = type != 0 ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(frame, int(side | Qt::AlignTop | Qt::TextSingleLine), text);
    }
    painter->restore();
}

// ---- the page's widget ------------------------------------------------------------------------

QWidget* MakeSMSConversationView(NSSalvaneSMSView& page, QWidget* parent)
{
    auto* conversations = new SalvaneFunctionModel(
        page, {NSLanguageText::UiText("SMSAllContactCell"), NSLanguageText::UiText("SMSNameCell")},
        [&page](qsizetype row, int column) {
            const SMSConversation& c = page.ShownRecordAt(row);
            return column == 0 ? NSSalvaneSMSView::KeyText(c.Key) : c.Head.Name;
        },
        &page);
    auto* view = new SalvaneTablePageView(page, conversations, parent);
    view->SetBoxText(NSLanguageText::UiText("SMSAllSelectBt"));
    view->Table()->setFixedWidth(kConversationsWidth);
    view->SetColumnWidths({200});

    auto* messages = new SMSMessageModel(page, &page);
    auto* list = new QListView;
    list->setModel(messages);
    list->setItemDelegate(new SMSBubbleDelegate(messages, list));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(200);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, AppColor::White());
    list->setPalette(palette);
    view->SetSidePane(list, 1);
    return view;
}
