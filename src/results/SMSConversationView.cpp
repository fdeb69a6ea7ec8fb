#include "SMSConversationView.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QTableView>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "NSSalvaneSMSView.h"
#include "app/PostToGui.h"
#include "SMSBubbleGeometry.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"
#include "app/AppLook.h"
#include "app/NSLanguageText.h"

namespace {

constexpr int kMessagePixels = 14;
constexpr int kTimePixels = 12;
constexpr double kCorner = 5;
constexpr int kConversationsWidth = 330;

QFont SizedFont(const QFont& base, int pixels)
{
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

// A message's text laid out as its bubble shows it: line breaks as new lines, wrapped between words
// (anywhere in a word longer than a line) at the wrap width, lines placed as QPainter::drawText
// places wrapped text (the font's leading before each line, each line on a whole pixel). Measuring
// a row and painting it both lay the text out here, so a bubble is as large as the text in it.
class BubbleText {
public:
    BubbleText(const QString& content, const QFont& font, qreal wrapWidth) : Layout(SMSShownText(content), font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        Layout.setTextOption(option);
        const qreal leading = QFontMetricsF(font).leading();
        qreal y = 0;
        qreal width = 0;
        Layout.beginLayout();
        for (QTextLine line = Layout.createLine(); line.isValid(); line = Layout.createLine()) {
            line.setLineWidth(wrapWidth);
            y = std::ceil(y + leading);
            line.setPosition(QPointF(0, y));
            y += line.height();
            width = std::max(width, line.naturalTextWidth());
        }
        Layout.endLayout();
        Extent = QSizeF(std::ceil(width), std::ceil(y));
    }
    BubbleText(const BubbleText&) = delete;
    BubbleText& operator=(const BubbleText&) = delete;

    // The widest line and the height of the lines, in whole pixels.
    QSizeF Size() const { return Extent; }
    void Draw(QPainter& painter, QPointF topLeft) const { Layout.draw(&painter, topLeft); }

private:
    QTextLayout Layout;
    QSizeF Extent;
};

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
    const NSSalvaneSMSView::Row row = Page.MessageRow(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.Content();
    case AlignmentRole: return QVariant::fromValue<quint64>(row.Alignment());
    case TypeRole: return row.nType();
    case DeletedRole: return row.bDelete();
    default: return {};
    }
}

// ---- the delegate ---------------------------------------------------------------------------

SMSBubbleDelegate::SMSBubbleDelegate(QAbstractItemModel* model, QObject* parent) : QStyledItemDelegate(parent)
{
    auto forget = [this] { forgetHeights(); };
    connect(model, &QAbstractItemModel::modelReset, this, forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
}

QFont SMSBubbleDelegate::BubbleFont(const QFont& viewFont) { return SizedFont(viewFont, kMessagePixels); }

double SMSBubbleDelegate::CellWidth(const QWidget* view)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
    return area ? area->viewport()->width() : std::numeric_limits<double>::max();
}

double SMSBubbleDelegate::RowHeight(const QString& text, quint64 alignment, const QFont& viewFont, double cellWidth)
{
    if (alignment == SMSALIGN_TIME) return std::ceil(SMSRowHeight(text));
    const BubbleText laidOut(text, BubbleFont(viewFont), SMSWrapWidth(cellWidth));
    return SMSMessageRowHeight(laidOut.Size().height());
}

SMSCellLayout SMSBubbleDelegate::RowLayout(const QString& text, quint64 alignment, qint32 type, const QFont& viewFont,
                                           double cellWidth)
{
    if (alignment == SMSALIGN_TIME) {
        const QRectF cell(0, 0, cellWidth, RowHeight(text, alignment, viewFont, cellWidth));
        return LayoutSMSCell(alignment, type, SMSTextWidth(text), cell);
    }
    const QSizeF size = BubbleText(text, BubbleFont(viewFont), SMSWrapWidth(cellWidth)).Size();
    return LayoutSMSCell(alignment, type, float(size.width()),
                         QRectF(0, 0, cellWidth, SMSMessageRowHeight(size.height())));
}

QSize SMSBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const double cellWidth = CellWidth(option.widget);
    const double wrap = SMSWrapWidth(cellWidth);
    if (wrap != HeightsWrap) {
        forgetHeights();
        HeightsWrap = wrap;
    }
    const int row = index.row();
    const int rows = index.model()->rowCount();
    if (qsizetype(Heights.size()) != rows) Heights.assign(size_t(rows), 0);
    int& height = Heights[size_t(row)];
    if (height == 0) {
        const quint64 alignment = index.data(SMSMessageModel::AlignmentRole).toULongLong();
        height = int(RowHeight(index.data().toString(), alignment, option.font, cellWidth));
        ++nComputed;
    }
    return QSize(1, height);
}

bool SMSBubbleDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport that becomes narrow enough to wrap texts at another width has its rows laid out
    // again, after the resize (sizeHint then measures them at the new width).
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (SMSWrapWidth(resize->size().width()) != SMSWrapWidth(resize->oldSize().width()))
            PostToGui(this, [this] { emit sizeHintChanged(QModelIndex()); });
    }
    return QStyledItemDelegate::eventFilter(watched, event);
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

    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRectF(0, 0, width, height));
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (alignment == SMSALIGN_TIME) {
        const SMSCellLayout cell = LayoutSMSCell(alignment, type, SMSTextWidth(text), QRectF(0, 0, width, height));
        painter->setFont(SizedFont(option.font, kTimePixels));
        painter->setPen(AppColor::SecondaryText());
        const Qt::Alignment side = type != 0 ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(YDown(cell.TextFrame, height), int(side | Qt::AlignTop | Qt::TextSingleLine), text);
    } else {
        // The row is as high as the text measured the same way (sizeHint), so the text frame is
        // exactly the text's height.
        const BubbleText laidOut(text, BubbleFont(option.font), SMSWrapWidth(width));
        const SMSCellLayout cell =
            LayoutSMSCell(alignment, type, float(laidOut.Size().width()), QRectF(0, 0, width, height));
        const MessageBubbleLook look = BubbleLook(alignment != SMSALIGN_RECEIVED, deleted);
        const QPainterPath path = OutlinePainterPath(MakeBubble(cell.Bubble, kCorner, cell.TailPosition), height);
        FillMessageBubble(*painter, path, look);
        painter->setPen(look.text);
        laidOut.Draw(*painter, YDown(cell.TextFrame, height).topLeft());
        EdgeMessageBubble(*painter, path, look);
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
    auto* bubbles = new SMSBubbleDelegate(messages, list);
    list->setItemDelegate(bubbles);
    list->viewport()->installEventFilter(bubbles);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so that the rows' width does not change when it would come or go.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(200);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, AppColor::White());
    list->setPalette(palette);
    view->SetSidePane(list, 1);
    return view;
}
