// The status page's widget: a title picture, the running or completed texts, and the device's
// four values under their captions.

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "NSSalvaneNull.h"
#include "app/AppImages.h"
#include "app/NSLanguageText.h"

namespace {

// Builds its labels once and from then on changes only their texts, visibility and picture, in
// Follow. It keeps no scan data of its own, so a view can be made or closed in the middle of a
// scan without losing anything.
class NSSalvaneNullView : public QWidget {
public:
    NSSalvaneNullView(NSSalvaneNull& page, QWidget* parent) : QWidget(parent), Page(page)
    {
        setObjectName(QStringLiteral("NSSalvaneNull"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 30, 40, 30);
        layout->setSpacing(12);

        TitleImage = new QLabel(this);
        TitleImage->setObjectName(QStringLiteral("TitleImage"));
        TitleImage->setAlignment(Qt::AlignCenter);
        layout->addWidget(TitleImage);

        // Makes one centred, wrapping line of text and adds it to the column. The first argument
        // picks the text, the second becomes the object name. The label belongs to this widget, so
        // the pointer handed back needs no delete.
        auto text = [this, layout](const char* key, const char* name) {
            auto* label = new QLabel(NSLanguageText::TitleText(key), this);
            label->setObjectName(QLatin1String(name));
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(label);
            return label;
        };
        CompleteScanText = text("CompleteScanText", "completeScanText");
        OperationText = text("OperationText", "operationText");
        OperationText2 = text("OperationText2", "OperationText2");
        OperationText3 = text("OperationText3", "OperationText3");
        ConnectionText = text("ConnectionText", "connectionText");
        // The unfilled pattern is only a first text; the Follow call that ends the constructor
        // replaces it before the widget is shown.
        DamageText = text("ManifestDamagedText", "manifestDamagedText");
        DamageText->setStyleSheet(QStringLiteral("color: #A33A00;"));
        QFont big = CompleteScanText->font();
        // A QFont has its size either in pixels or in points, and pixelSize is -1 when points were
        // used, so each kind is scaled in its own unit. The multiplication comes first on purpose:
        // 15 px gives 60 / 3 = 20, whereas 4 / 3 alone is 1 in whole numbers.
        if (big.pixelSize() > 0) {
            big.setPixelSize(big.pixelSize() * 4 / 3);
        } else {
            big.setPointSizeF(big.pointSizeF() * 4 / 3);
        }
        OperationText->setFont(big);
        CompleteScanText->setFont(big);

        auto* form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignRight);
        form->setFormAlignment(Qt::AlignHCenter);
        form->setHorizontalSpacing(16);
        // Adds a caption with an empty value label beside it, to be filled by Follow. The value
        // can be marked with the mouse, so that a serial number, for instance, can be copied.
        auto value = [this, form](const char* caption, const char* name) {
            auto* label = new QLabel(this);
            label->setObjectName(QLatin1String(name));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(NSLanguageText::TitleText(caption), label);
            return label;
        };
        TextProductType = value("DeviceNumber", "TextProductType");
        TextDeviceName = value("DeviceName", "TextDeviceName");
        TextSysVersion = value("DeviceVersion", "TextSysVersion");
        TextSerialNumber = value("SerialNumber", "TextSerialNumber");
        layout->addSpacing(12);
        layout->addLayout(form);
        layout->addStretch(1);

        // Passing this as the context makes Qt drop the connection when the widget goes, so a
        // later signal of the page does not reach a deleted view.
        connect(&Page, &NSSalvaneNull::LookChanged, this, [this] { Follow(); });
        // The signal tells only of later changes; without this call a view opened during a scan
        // would stay blank until the next one.
        Follow();
    }

private:
    // Takes over the page's whole state each time instead of single changes, so it may run at any
    // moment and as often as needed.
    void Follow()
    {
        TextProductType->setText(Page.ProductText());
        TextDeviceName->setText(Page.DeviceNameText());
        TextSysVersion->setText(Page.SysVersionText());
        TextSerialNumber->setText(Page.SerialNumberText());
        const bool ended = Page.isScanComplete();
        OperationText->setVisible(!ended);
        // Set again on every change and not just once, because the next scan may read a local
        // backup where this one reads a device.
        ConnectionText->setText(Page.ScanNoteText());
        ConnectionText->setVisible(!ended);
        CompleteScanText->setVisible(ended);
        DamageText->setText(Page.ManifestDamageText());
        // An empty damage text hides the label, and a hidden label takes no room in the column.
        DamageText->setVisible(!Page.ManifestDamageText().isEmpty());
        TitleImage->setPixmap(AppPixmap(Page.TitleImage()));
    }

    // Not owned: the page has to outlive this widget.
    NSSalvaneNull& Page;
    QLabel* TitleImage = nullptr;
    QLabel* OperationText = nullptr;
    QLabel* OperationText2 = nullptr;
    QLabel* OperationText3 = nullptr;
    QLabel* ConnectionText = nullptr;
    QLabel* CompleteScanText = nullptr;
    QLabel* DamageText = nullptr;
    QLabel* TextProductType = nullptr;
    QLabel* TextDeviceName = nullptr;
    QLabel* TextSysVersion = nullptr;
    QLabel* TextSerialNumber = nullptr;
};

}  // namespace

QWidget* NSSalvaneNull::CreateView(QWidget* parent) { return new NSSalvaneNullView(*this, parent); }
