// The gallery's windows of the application's common parts: the pictures and the common controls.

#include "Gallery.h"

#include "AppImages.h"
#include "AppLook.h"
#include "NSLanguageText.h"
#include "NSMessageBox.h"
#include "TextFormat.h"

#include <QPainter>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The edition a picture belongs to by its name; -1 for pictures of every edition.
int PictureEdition(const QString& name) {
  static const QRegularExpression en(QStringLiteral("[_-]en[_.-]"));
  static const QRegularExpression cf(QStringLiteral("[_-]cf[_.-]"));
  static const QRegularExpression cn(QStringLiteral("_cn_"));
  static const QRegularExpression perEdition(
      QStringLiteral("^(deviceSalvane|iTunesSalvane|iCloudSalvane|QQ-online)"));
  if (en.match(name).hasMatch()) return 0;
  if (cf.match(name).hasMatch()) return 2;
  if (cn.match(name).hasMatch() || perEdition.match(name).hasMatch()) return 1;
  return -1;
}

// A sheet of pictures with their names, laid out in rows.
class PictureSheet : public QWidget {
 public:
  PictureSheet(const QStringList& names, qreal scale, int width) : scale_(scale) {
    const int pad = 10;
    int x = pad;
    int y = pad;
    int rowHeight = 0;
    for (const QString& name : names) {
      const QSize natural = AppImageSize(name);
      const QSize size = natural.isValid() ? natural * scale : QSize(32, 32);
      const int cellW = std::max(size.width(), 180) + 2 * pad;
      const int cellH = size.height() + 34;
      if (x + cellW > width && x > pad) {
        x = pad;
        y += rowHeight + pad;
        rowHeight = 0;
      }
      cells_.push_back({name, QRect(x, y, cellW, cellH), size});
      x += cellW + pad;
      rowHeight = std::max(rowHeight, cellH);
    }
    setFixedSize(width, y + rowHeight + pad);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), AppColor::PanelGrey());
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    for (const Cell& c : cells_) {
      p.fillRect(c.rect, QColor(228, 232, 236));
      const QPixmap pix = AppPixmap(c.name, c.size);
      const QPoint at(c.rect.x() + (c.rect.width() - c.size.width()) / 2, c.rect.y() + 8);
      if (!pix.isNull()) {
        p.drawPixmap(at, pix);
      } else {
        p.fillRect(QRect(at, c.size), Qt::magenta);  // a missing picture shows loudly
      }
      p.setPen(AppColor::Text());
      p.drawText(QRect(c.rect.x(), c.rect.bottom() - 22, c.rect.width(), 18), Qt::AlignCenter,
                 c.name);
    }
  }

 private:
  struct Cell {
    QString name;
    QRect rect;
    QSize size;
  };
  std::vector<Cell> cells_;
  qreal scale_;
};

QStringList Pictures(bool editionPictures, int edition) {
  QStringList names;
  for (const AppImageEntry& e : AppImageTable()) {
    const QString name = QString::fromLatin1(e.name);
    const int own = PictureEdition(name);
    if (editionPictures ? own == edition : own < 0) names << name;
  }
  return names;
}

const GalleryRegistration kPictureButtons("pictures-buttons", [](const GalleryContext& ctx) {
  return GalleryShot{std::make_unique<PictureSheet>(Pictures(true, ctx.edition), 1.0, 1100)};
});
const GalleryRegistration kPictureIcons("pictures-icons", [](const GalleryContext&) {
  return GalleryShot{std::make_unique<PictureSheet>(Pictures(false, 0), 1.0, 1100)};
});
const GalleryRegistration kPictureIcons2x("pictures-icons-2x", [](const GalleryContext&) {
  return GalleryShot{std::make_unique<PictureSheet>(Pictures(false, 0), 2.0, 1400)};
});

// A message box bound to an owner window, showing one message (the box is a child window of the
// owner, which the gallery deletes after the shot).
GalleryShot MessageBoxShot(const std::function<void(NSMessageBox&)>& post) {
  auto owner = std::make_unique<QWidget>();
  auto* box = new NSMessageBox(owner.get());
  box->InitData(owner.get());
  post(*box);
  box->Update();
  return GalleryShot(std::move(owner), box);
}

const GalleryRegistration kMessageError("message-box-error", [](const GalleryContext&) {
  return MessageBoxShot([](NSMessageBox& box) {
    box.MessageBoxError(NSLanguageText::TitleText("BackUpFailureTitle"),
                        NSLanguageText::TitleText("ok"));
  });
});
const GalleryRegistration kMessageEncrypted("message-box-encrypted", [](const GalleryContext&) {
  return MessageBoxShot([](NSMessageBox& box) { box.EncryptedInfo(); });
});
const GalleryRegistration kMessageOpen("message-box-open", [](const GalleryContext&) {
  return MessageBoxShot([](NSMessageBox& box) {
    box.MessageBoxOpen(FormatText(NSLanguageText::TitleText("SalvaneSavePath"),
                                  QStringLiteral("/home/anna/Recovered/iPhone 2024-05-01")),
                       NSLanguageText::TitleText("open"), NSLanguageText::TitleText("cancel"),
                       QStringLiteral("/home/anna/Recovered"));
  });
});
const GalleryRegistration kMessageUnknown("message-box-unknown", [](const GalleryContext&) {
  return MessageBoxShot([](NSMessageBox& box) {
    box.MessageBoxUnknown(NSLanguageText::TitleText("NotBackUpFile"),
                          NSLanguageText::TitleText("ok"));
  });
});

}  // namespace
