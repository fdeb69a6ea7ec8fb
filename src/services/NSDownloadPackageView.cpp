#include "NSDownloadPackageView.h"

#include "NSLanguageText.h"
#include "ServiceWindows.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NSDownloadPackageView* NSDownloadPackageView::shareInstance() {
  static QPointer<NSDownloadPackageView> instance;
  if (!instance) instance = new NSDownloadPackageView();
  return instance;
}

NSDownloadPackageView::NSDownloadPackageView(DownloadPackageLogic::Environment environment,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(std::move(environment)) {
  setWindowTitle(NSLanguageText::DownloadPackageView("DownloadPackageTitle"));
  setFixedSize(520, 300);
  setObjectName(QStringLiteral("NSDownloadPackageView"));
  setStyleSheet(QStringLiteral("#NSDownloadPackageView { background: white; }"));

  iPhoenRecoveryTitle = new QLabel(this);
  QFont title = iPhoenRecoveryTitle->font();
  title.setPointSize(23);
  iPhoenRecoveryTitle->setFont(title);
  iPhoenRecoveryTitle->setAlignment(Qt::AlignCenter);
  iPhoenRecoveryTitle->setWordWrap(true);
  iPhoneRecoveryInstructions = new QLabel(this);
  iPhoneRecoveryInstructions->setAlignment(Qt::AlignCenter);
  iPhoneRecoveryInstructions->setWordWrap(true);
  iPhoneRecoveryInstructions->setStyleSheet(QStringLiteral("color: #555555;"));

  RunButton = new QPushButton(this);
  RunButton->setFixedSize(220, 44);
  RunButton->setCursor(Qt::PointingHandCursor);
  // Every title of the button is white on the blue button.
  RunButton->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgb(62,152,222); border: none; border-radius: 6px;"
      " font-size: 15px; }"
      "QPushButton:pressed { background: rgb(40,120,190); }"));
  Progress = new QProgressBar(this);
  Progress->setFixedSize(220, 44);
  Progress->setRange(0, 100);
  Progress->setTextVisible(false);
  Progress->setStyleSheet(QStringLiteral(
      "QProgressBar { background: rgb(220,230,240); border: none; border-radius: 6px; }"
      "QProgressBar::chunk { background: rgb(62,152,222); border-radius: 6px; }"));
  Progress->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 30, 30, 30);
  layout->setSpacing(16);
  layout->addWidget(iPhoenRecoveryTitle);
  layout->addWidget(iPhoneRecoveryInstructions);
  layout->addStretch(1);
  layout->addWidget(RunButton, 0, Qt::AlignHCenter);
  layout->addWidget(Progress, 0, Qt::AlignHCenter);

  iPhoenRecoveryTitle->setText(NSLanguageText::DownloadPackageView("DownloadPackageTitle"));
  iPhoneRecoveryInstructions->setText(NSLanguageText::DownloadPackageView("RecoveryInstructions"));

  connect(RunButton, &QPushButton::clicked, this, &NSDownloadPackageView::RunButtonEvent);
  connect(&logic_, &DownloadPackageLogic::changed, this, &NSDownloadPackageView::Render);
  Render();
}

void NSDownloadPackageView::showWindow() {
  ShowInFront(this);
}

void NSDownloadPackageView::DownloadPackage(const QString& address, const QString& appName) {
  logic_.DownloadPackage(address, appName);
}

void NSDownloadPackageView::RunButtonEvent() { logic_.RunButtonEvent(); }

void NSDownloadPackageView::Render() {
  RunButton->setText(NSLanguageText::DownloadPackageView(logic_.buttonKey()));
  RunButton->setVisible(logic_.buttonVisible());
  Progress->setVisible(logic_.progressVisible());
  if (logic_.progressIndeterminate()) {
    Progress->setRange(0, 0);  // length unknown: a moving bar
  } else {
    Progress->setRange(0, 100);
    Progress->setValue(static_cast<int>(logic_.progressValue()));
  }
}
