#pragma once
// The SMS page's widgets: the model of the clicked conversation's rows, the delegate that draws a
// row as a message bubble or a time label, and the page's thin widget (conversation table beside
// the message list).
//
// A message row is as high as its text laid out in the bubble font at the row's wrap width
// (SMSWrapWidth of the list's viewport width; the scroll bar always shows, so rows keep their width),
// plus the bubble's margins; the bubble is as wide as the text's widest line. Measuring and
// painting lay the text out the same way. Heights are worked out once per row, when the list first
// asks for them, and kept until the rows change or the list becomes narrow enough to wrap texts at
// another width. Time rows keep their estimate (SMSRowHeight).

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

#include "SMSBubbleGeometry.h"

class NSSalvaneSMSView;
class QListView;

class SMSMessageModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { AlignmentRole = Qt::UserRole + 1, TypeRole, DeletedRole };

    explicit SMSMessageModel(NSSalvaneSMSView& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    NSSalvaneSMSView& Page;
};

class SMSBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SMSBubbleDelegate(QAbstractItemModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // How many row heights were worked out since the rows last changed, and how many rows were
    // painted since the delegate was made (for tests).
    qsizetype HeightsComputed() const { return nComputed; }
    qsizetype RowsPainted() const { return nPainted; }

    // The font message texts are painted in, made from the list's font.
    static QFont BubbleFont(const QFont& viewFont);
    // The width of a row in `view` (a list): its viewport's width. Without a view, any width: texts
    // wrap at the widest.
    static double CellWidth(const QWidget* view);
    // The height of a row of this text and alignment, and its frames, in a list with this font and
    // cell width.
    static double RowHeight(const QString& text, quint64 alignment, const QFont& viewFont, double cellWidth);
    static SMSCellLayout RowLayout(const QString& text, quint64 alignment, qint32 type, const QFont& viewFont,
                                   double cellWidth);

protected:
    // Watches the resizing of the list's viewport (installed by MakeSMSConversationView).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forgetHeights() const
    {
        Heights.clear();
        nComputed = 0;
    }

    mutable std::vector<int> Heights;  // per row; 0 until worked out
    mutable double HeightsWrap = 0;    // the wrap width they were worked out at
    mutable qsizetype nComputed = 0;
    mutable qsizetype nPainted = 0;
};

// The SMS page's widget.
QWidget* MakeSMSConversationView(NSSalvaneSMSView& page, QWidget* parent);
