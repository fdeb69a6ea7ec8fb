#pragma once
// The details pane of a record page: the texts of the record last clicked (and a picture for
// contacts), each under its caption, as they are stored; they can be selected and copied. The
// scrolling text (a note's body, an event's text) is shown whole; a line (a name, a number, a
// title) shows at most its first kShownTextLimit characters and "…" (ShowLine), so that a damaged
// record's megabyte-long name cannot freeze the pane; saved files keep every text whole.
//
//   auto* pane = new SalvaneDetailsPane;
//   QLabel* title = pane->AddLine(NSLanguageText::UiText("MemoTitle"));
//   QPlainTextEdit* body = pane->AddText(NSLanguageText::UiText("MemoContent"));
//   pane->setVisible(false);   // until a record is clicked

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class SalvaneListPage;
class SalvaneTablePageView;
class QPlainTextEdit;
class QVBoxLayout;

class SalvaneDetailsPane : public QWidget {
    Q_OBJECT

public:
    explicit SalvaneDetailsPane(QWidget* parent = nullptr);

    // A picture at the top (made on first use).
    QLabel* Picture();
    // A line of text under a caption (no caption when empty); returns the value's label, whose
    // text ShowLine sets.
    QLabel* AddLine(const QString& caption, bool large = false);
    // Shows `text` on a line's label, cut to its first kShownTextLimit characters and "…".
    static void ShowLine(QLabel* line, const QString& text);
    // A scrolling text under a caption; returns the read-only text field.
    QPlainTextEdit* AddText(const QString& caption);

private:
    QVBoxLayout* pLayout = nullptr;
    QLabel* pPicture = nullptr;
    bool bHasText = false;
};

// Puts a pane of a title line and a scrolling text beside the view's table; it shows the texts
// that `texts` gives for the page's details record, and hides while there is none.
void AddTitleTextPane(SalvaneTablePageView& view, SalvaneListPage& page, const QString& titleCaption,
                      const QString& textCaption, std::function<std::pair<QString, QString>(qsizetype record)> texts);
