#pragma once
// The SMS page's widgets: the model of the clicked conversation's rows, the delegate that draws a
// row as a message bubble or a time label, and the page's thin widget (conversation table beside
// the message list).
//
// A row's height is its estimate (SMSRowHeight), raised when the text laid out at its width in the
// bubble font needs more room, so no text is cut. Heights are worked out once per row, when the
// list first asks for them, and kept until the rows change.

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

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

    // The height of a row of this text and alignment in the bubble font.
    static int RowHeight(const QString& text, quint64 alignment, const QFont& baseFont);

private:
    mutable std::vector<int> Heights;  // per row; 0 until worked out
    mutable qsizetype nComputed = 0;
    mutable qsizetype nPainted = 0;
};

// The SMS page's widget.
QWidget* MakeSMSConversationView(NSSalvaneSMSView& page, QWidget* parent);
